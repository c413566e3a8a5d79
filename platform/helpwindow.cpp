/*
 * A top-level help browser with contents, back and forward buttons. The browser does not follow
 * links itself. Ordinary links are resolved against the current page, and links in the action
 * scheme run a registered action or explain why they cannot. showTopic() keeps a single window
 * through a static QPointer.
 */
#include "platform/helpwindow.h"

#include "platform/help.h"
#include "platform/platform.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

HelpWindow::HelpWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Help"));
    setWindowTitle(QStringLiteral("Справка"));
    resize(600, 520);

    auto *contents = new QToolButton(this);
    contents->setText(QStringLiteral("Содержание"));
    m_back = new QToolButton(this);
    m_back->setText(QStringLiteral("Назад"));
    // The history buttons stay disabled until the browser reports that there is history to move
    // through.
    m_back->setEnabled(false);
    m_forward = new QToolButton(this);
    m_forward->setText(QStringLiteral("Вперёд"));
    m_forward->setEnabled(false);

    m_browser = new QTextBrowser(this);
    // The links are followed here: a page may also ask the program to open one of its windows.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    // The pages' own style sheet: the browser does not follow <link> by itself.
    helpPage(QString()); // pulls the pages in
    QFile css(QStringLiteral(":/help/help.css"));
    if (css.open(QIODevice::ReadOnly))
        m_browser->document()->setDefaultStyleSheet(QString::fromUtf8(css.readAll()));

    auto *bar = new QHBoxLayout;
    bar->addWidget(contents);
    bar->addWidget(m_back);
    bar->addWidget(m_forward);
    bar->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(bar);
    layout->addWidget(m_browser);

    connect(
        contents, &QToolButton::clicked, this, [this] { openTopic(QStringLiteral("Contents")); });
    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl &link) {
        if (link.scheme() != QLatin1String(HelpActionScheme)) {
            // A relative link is resolved against the current page: "Editor.html" clicked on
            // qrc:/help/Contents.html opens qrc:/help/Editor.html.
            m_browser->setSource(m_browser->source().resolved(link));
            return;
        }
        // For a link such as "korvanelith:NAME", the path is NAME.
        if (!runHelpAction(link.path()))
            platform().messageBox(QStringLiteral("Справка"),
                QStringLiteral("Эта ссылка открывает окно редактора: откройте редактор (F12 и "
                               "пароль учителя) и нажмите её в справке снова."),
                Platform::Icon::Information);
    });
}

void HelpWindow::openTopic(const QString &topic)
{
    m_browser->setSource(helpPage(topic));
}

HelpWindow *HelpWindow::showTopic(const QString &topic)
{
    // When the window is closed, WA_DeleteOnClose deletes it and the QPointer becomes null, so the
    // next call makes a new window.
    static QPointer<HelpWindow> window;
    if (!window) {
        window = new HelpWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->openTopic(topic);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace kv
