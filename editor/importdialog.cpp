/*
 * Builds the import options dialog and the report dialog shown after an import. setFile reads the
 * chosen file once to look for a $CATEGORY: marker, a likely CSV header and an encoding. It then
 * sets the widgets from those guesses and from the format the file name suggests. The getters read
 * the chosen options back from the widgets. FormatBoxChange keeps the header box and the category
 * buttons enabled only when the chosen format can use them, and EncodingBoxChange reopens the file
 * on each encoding change to refill the preview. TImportReport shows read-only text with a button
 * that copies all of it.
 */
#include "editor/importdialog.h"

#include "exchange/csv.h"
#include "exchange/importer.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv {

TImportDialog::TImportDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Параметры импорта"));
    auto *layout = new QVBoxLayout(this);
    FileName = new QLabel(this);
    FileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(FileName);

    layout->addWidget(new QLabel(QStringLiteral("Кодировка:"), this));
    EncodingBox = new QComboBox(this);
    // Each item keeps its Encoding value as item data, so encoding() and setEncoding() go by that
    // value and not by the item's position in the list.
    for (const exchange::Encoding e :
        { exchange::Encoding::Utf8, exchange::Encoding::Windows1251, exchange::Encoding::Koi8R })
        EncodingBox->addItem(exchange::encodingName(e), int(e));
    layout->addWidget(EncodingBox);
    Preview = new QPlainTextEdit(this);
    Preview->setReadOnly(true);
    Preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The height is capped at seven line spacings, and with wrapping off, long lines scroll
    // sideways instead of growing the dialog.
    Preview->setMaximumHeight(Preview->fontMetrics().lineSpacing() * 7);
    layout->addWidget(Preview);

    layout->addWidget(new QLabel(QStringLiteral("Формат файла:"), this));
    FormatBox = new QComboBox(this);
    // As with the encodings, each item carries its Format value, so setFormat finds the item by
    // that value.
    FormatBox->addItem(QStringLiteral("GIFT (Moodle)"), int(exchange::Format::Gift));
    FormatBox->addItem(QStringLiteral("Aiken"), int(exchange::Format::Aiken));
    FormatBox->addItem(QStringLiteral("CSV (таблица)"), int(exchange::Format::Csv));
    layout->addWidget(FormatBox);

    ReplaceBox = new QCheckBox(
        QStringLiteral("Заменять символы, которых нет в Windows-1251, на «?»"), this);
    layout->addWidget(ReplaceBox);

    HeaderBox = new QCheckBox(QStringLiteral("Первая строка — заголовок"), this);
    layout->addWidget(HeaderBox);

    auto *where = new QGroupBox(QStringLiteral("Категории GIFT ($CATEGORY)"), this);
    auto *whereLayout = new QVBoxLayout(where);
    IntoSection = new QRadioButton(QStringLiteral("Все вопросы в выбранный раздел"), where);
    ByCategories
        = new QRadioButton(QStringLiteral("Создать предметы и разделы по категориям"), where);
    // IntoSection starts checked so that one of the pair is set even before setFile runs.
    IntoSection->setChecked(true);
    whereLayout->addWidget(IntoSection);
    whereLayout->addWidget(ByCategories);
    layout->addWidget(where);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("Импортировать"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(FormatBox, &QComboBox::currentIndexChanged, this, &TImportDialog::FormatBoxChange);
    connect(EncodingBox, &QComboBox::currentIndexChanged, this, &TImportDialog::EncodingBoxChange);
    // Called once by hand because no signal has fired yet. The first item, GIFT, is current and
    // m_hasCategories is false, so the header box and both category buttons start disabled.
    FormatBoxChange();
}

void TImportDialog::setFile(const QString &path, bool sectionSelected)
{
    FileName->setText(QStringLiteral("Файл: %1").arg(QFileInfo(path).fileName()));
    m_path = path;
    QFile file(path);
    // Reset before each scan so that a second setFile does not keep the previous file's result.
    m_hasCategories = false;
    bool header = false;
    exchange::Encoding encoding = exchange::Encoding::Utf8;
    // If the file cannot be opened, the guesses stay at no categories, no header and UTF-8.
    if (file.open(QIODevice::ReadOnly)) {
        // Only the look for categories, a header and the encoding: the import reads the file
        // for itself.
        while (!file.atEnd() && !m_hasCategories)
            m_hasCategories = file.read(1 << 20).contains("$CATEGORY:");
        // Each guess reads from the file's start. If a seek fails, that guess keeps its default.
        if (file.seek(0))
            header = exchange::csvFirstRowIsHeader(file);
        if (file.seek(0))
            encoding = exchange::guessEncoding(file);
    }
    // setEncoding also refreshes the preview, which depends on m_path having been set above.
    setEncoding(encoding);
    HeaderBox->setChecked(header);
    // When a section is selected, the default is to put everything into it, even if the file has
    // categories.
    const bool byCategories = m_hasCategories && !sectionSelected;
    ByCategories->setChecked(byCategories);
    IntoSection->setChecked(!byCategories);
    // Called last, so that FormatBoxChange sees the new m_hasCategories when it enables the
    // category buttons.
    setFormat(exchange::formatFromName(path));
}

exchange::Format TImportDialog::format() const
{
    return exchange::Format(FormatBox->currentData().toInt());
}

void TImportDialog::setFormat(exchange::Format format)
{
    FormatBox->setCurrentIndex(FormatBox->findData(int(format)));
    FormatBoxChange();
}

bool TImportDialog::replaceUnknown() const
{
    return ReplaceBox->isChecked();
}

bool TImportDialog::byCategories() const
{
    // The format and m_hasCategories are checked again because ByCategories can stay checked while
    // disabled after the format moves away from GIFT.
    return format() == exchange::Format::Gift && m_hasCategories && ByCategories->isChecked();
}

exchange::Encoding TImportDialog::encoding() const
{
    return exchange::Encoding(EncodingBox->currentData().toInt());
}

void TImportDialog::setEncoding(exchange::Encoding encoding)
{
    // The box has no item for UTF-8 with a BOM, so that guess is shown as plain UTF-8.
    if (encoding == exchange::Encoding::Utf8Bom)
        encoding = exchange::Encoding::Utf8;
    EncodingBox->setCurrentIndex(EncodingBox->findData(int(encoding)));
    EncodingBoxChange();
}

void TImportDialog::EncodingBoxChange()
{
    QFile file(m_path);
    // Before setFile, or when the file cannot be opened, the preview is left empty.
    if (m_path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        Preview->clear();
        return;
    }
    // The file is read anew with the chosen encoding, and its first eight lines are shown.
    Preview->setPlainText(exchange::firstLines(file, encoding(), 8).join(u'\n'));
}

std::optional<bool> TImportDialog::csvHeader() const
{
    if (format() != exchange::Format::Csv)
        return std::nullopt;
    return HeaderBox->isChecked();
}

void TImportDialog::FormatBoxChange()
{
    HeaderBox->setEnabled(format() == exchange::Format::Csv);
    // The category choice is offered only for GIFT, and only when setFile found the marker.
    const bool choice = format() == exchange::Format::Gift && m_hasCategories;
    IntoSection->setEnabled(choice);
    ByCategories->setEnabled(choice);
}

TImportReport::TImportReport(const QString &text, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Отчёт об импорте"));
    resize(520, 360);
    auto *layout = new QVBoxLayout(this);
    Report = new QPlainTextEdit(this);
    Report->setReadOnly(true);
    // The text is read-only but selectable by mouse and keyboard, so part of it can be copied as
    // well.
    Report->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Report->setPlainText(text);
    layout->addWidget(Report);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *copy = buttons->addButton(QStringLiteral("Копировать"), QDialogButtonBox::ActionRole);
    QPushButton *close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    layout->addWidget(buttons);
    connect(copy, &QPushButton::clicked, this, &TImportReport::CopyClick);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

void TImportReport::CopyClick()
{
    // Copies the whole text, whatever part of it is selected.
    QGuiApplication::clipboard()->setText(Report->toPlainText());
}

} // namespace kv
