#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace kv {

// The check box's own pictures, drawn here: an empty box, and the box with a tick.
QPixmap drawCheckPicture(bool checked, const QSize &size);

// A check box drawn as one of two pictures, centred in its rectangle; a click toggles it.
class PictureCheckBox : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PictureCheckBox(QWidget *parent = nullptr);

    QPixmap uncheckedPicture() const { return m_unchecked; }
    QPixmap checkedPicture() const { return m_checked; }
    void setPictures(const QPixmap &unchecked, const QPixmap &checked);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_unchecked;
    QPixmap m_checked;
};

} // namespace kv
