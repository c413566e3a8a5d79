#pragma once

#include "exchange/question.h"
#include "exchange/textlines.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;

namespace kv {

// The import's options, asked once the file is chosen: its encoding (guessed, with the first
// lines shown as it reads them), its format (guessed from the name),
// whether characters Windows-1251 lacks become "?", for a CSV file whether its first row is a
// header (guessed from its cells), and, for a GIFT file with categories, whether the
// categories make subjects and sections or all goes into the selected section (the choice
// when a section is selected: a file exported from this bank would otherwise go back where
// it came from).
class TImportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TImportDialog(QWidget *parent = nullptr);

    void setFile(const QString &path, bool sectionSelected);
    exchange::Format format() const;
    void setFormat(exchange::Format format);
    bool replaceUnknown() const;
    bool byCategories() const;
    // Set for CSV only: whether the first row is a header.
    std::optional<bool> csvHeader() const;
    exchange::Encoding encoding() const;
    void setEncoding(exchange::Encoding encoding);

    QLabel *FileName;
    QComboBox *EncodingBox;
    QPlainTextEdit *Preview;
    QComboBox *FormatBox;
    QCheckBox *ReplaceBox;
    QCheckBox *HeaderBox;
    QRadioButton *IntoSection;
    QRadioButton *ByCategories;

private:
    void FormatBoxChange();
    void EncodingBoxChange();

    QString m_path;
    bool m_hasCategories = false;
};

// What an import took and left out, in a text the teacher can select and copy.
class TImportReport : public QDialog
{
    Q_OBJECT

public:
    explicit TImportReport(const QString &text, QWidget *parent = nullptr);

    void CopyClick();

    QPlainTextEdit *Report;
};

} // namespace kv
