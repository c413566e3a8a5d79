#include "shell/credits.h"

namespace kv {

const QString &CreditsTicker::creditsText()
{
    // Lines end in a lone CR; the 19 at the end push the text up and out of the label.
    static const QString text = QStringLiteral(
                                    "Корванелит\r"
                                    "Тестирующая программа\r"
                                    "вер. 1.1\r"
                                    "\r"
                                    "Вопросы:\r"
                                    "учителя школы\r"
                                    "Программа:\r"
                                    "команда Корванелит\r"
                                    "\r"
                                    "Для школ и классов\r"
                                    "Удачи на контрольной\r"
                                    "и в игре!\r"
                                    "Спасибо")
                                + QString(19, QLatin1Char('\r'));
    return text;
}

QString CreditsTicker::type(const QString &labelText)
{
    QString text = labelText;
    if (m_typed == kLength) {
        m_typed = 0;
        text.clear();
    }
    ++m_typed;
    const int c = m_typed;
    // In front of the cursor when it stands behind the typed characters, else at the end.
    text.insert(qMin(c - 1, int(text.size())), creditsText().at(c - 1));
    return text;
}

QString CreditsTicker::blink(const QString &labelText)
{
    if (labelText.isEmpty())
        return labelText;
    if (labelText.endsWith(QLatin1Char('_')))
        return labelText.chopped(1);
    return labelText + QLatin1Char('_');
}

} // namespace kv
