#pragma once

// The editor window on a fake platform and a temporary bank folder, with the helpers its
// tests drive it by: picking nodes, typing into the grid, building a small bank.

#include "editor/PassUnit.h"
#include "editor/editbase.h"
#include "platform/fakeplatform.h"
#include "store/cp1251.h"
#include "store/sectiontree.h"
#include "store/storefile.h"
#include "widgets/bevelpanel.h"
#include "widgets/led.h"
#include "widgets/linklabel.h"
#include "widgets/picturecheckbox.h"
#include "widgets/picturepanel.h"
#include "widgets/sectiontreeview.h"
#include "widgets/shadowbutton.h"
#include "widgets/shadowedlabel.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace kv::test {

inline QByteArray cp(const QString &text)
{
    return *cp1251::encode(text);
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A modal answer that types `text` and presses OK, or Cancel.
inline std::function<int(QDialog &)> enter(const QString &text)
{
    return [text](QDialog &d) {
        static_cast<TPassword &>(d).Pass->setText(text);
        return int(QDialog::Accepted);
    };
}
inline std::function<int(QDialog &)> cancel()
{
    return [](QDialog &) { return int(QDialog::Rejected); };
}

// Base of the editor window's test classes: their init() calls setUp(), cleanup() tearDown().
class EditFixture
{
protected:
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TPassword> m_dialog;
    std::unique_ptr<TBase> m_base;
    int m_mainClosed = 0;

    void setUp()
    {
        m_platform = std::make_unique<FakePlatform>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_platform->setDataDirectory(m_dir->path());
        m_dialog = std::make_unique<TPassword>();
        m_base = std::make_unique<TBase>();
        m_base->setPasswordDialog(m_dialog.get());
        m_mainClosed = 0;
        m_base->setCloseMain([this] { ++m_mainClosed; });
    }
    void tearDown()
    {
        m_base.reset();
        m_dialog.reset();
        m_platform.reset();
    }

    TBase &base() { return *m_base; }
    SectionNode *node(const char *id)
    {
        for (SectionNode *n = base().TreeView->Items().GetFirstNode(); n; n = n->GetNext())
            if (n->id() == id)
                return n;
        return nullptr;
    }
    void select(SectionNode *n) { base().TreeView->setSelected(n); }
    // Typing into the grid: it has the focus (flag clear), the cell changes.
    void type(int column, int row, const QString &text)
    {
        base().QuestDatEnter();
        base().Grid->setCellText(column, row, text);
        base().QuestDatSetEditText(column, row, text);
    }
    void typeRow(int row, const QStringList &cells)
    {
        for (int c = 0; c < cells.size(); ++c)
            type(c, row, cells[c]);
    }
    SectionNode *newItem(const QString &name)
    {
        base().NewItemClick();
        SectionNode *n = base().TreeView->Selected();
        base().NameItem->setText(name);
        base().NameItemChange(name);
        return n;
    }
    SectionNode *newSubItem(const QString &name)
    {
        base().NewSubItemClick();
        SectionNode *n = base().TreeView->Selected();
        base().NameItemChange(name);
        return n;
    }
    LineList savedStore() { return readStore(storePathIn(m_dir->path())); }

    // Subject "S" (10) with sections "A" (20, two questions) and "B" (30, one question).
    void buildSmallBank()
    {
        SectionNode *s = newItem("S");
        newSubItem("A");
        typeRow(1, { "qa1", "r", "w1", "w2", "w3" });
        typeRow(2, { "qa2", "r", "w1", "w2", "w3" });
        select(s);
        newSubItem("B");
        typeRow(1, { "qb1", "r", "w1", "w2", "w3" });
        select(s);
    }
};

} // namespace kv::test
