// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts in the interface language, and the detail line of an alert: the real
// dialogs, on Qt's offscreen platform.
#include "TestSupport.h"

#include "ui/QtTranslation.h"
#include "ui/widgets/QtModalDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <functional>

namespace {

// Runs `act` on the first visible top-level widget of type W each time the event loop turns,
// until `act` returns true; a safety timer gives up after 20 s so that a test never hangs.
template <typename W> class WhenShown {
public:
    explicit WhenShown(std::function<bool(W*)> act) : m_act(std::move(act))
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<W*>(w); found && found->isVisible() && !m_done && m_act(found))
                    m_done = true;
        });
        m_poll.start(10);
        m_safety.setSingleShot(true);
        QObject::connect(&m_safety, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        m_safety.start(20000);
    }
    bool done() const { return m_done; }

private:
    std::function<bool(W*)> m_act;
    QTimer m_poll, m_safety;
    bool m_done = false;
};

struct ExportDialogTexts {
    QString lookIn, fileName, save, cancel, dateModified, replaceQuestion, yes;
};

// Opens the export's save dialog as the app does, reads Qt's texts off it, asks to save over
// a file that exists, reads the question Qt asks, says no, and cancels.
ExportDialogTexts readExportDialog()
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("merits.csv"));
    QFile f(existing);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ExportDialogTexts texts;
    WhenShown<QMessageBox> question([&](QMessageBox* box) {
        texts.replaceQuestion = box->text();
        if (QAbstractButton* yes = box->button(QMessageBox::Yes))
            texts.yes = yes->text();
        box->button(QMessageBox::No)->click();
        return true;
    });
    bool asked = false;
    WhenShown<QFileDialog> dialog([&](QFileDialog* d) {
        if (!asked) {
            const auto* lookIn = d->findChild<QLabel*>(QStringLiteral("lookInLabel"));
            const auto* fileName = d->findChild<QLabel*>(QStringLiteral("fileNameLabel"));
            const auto* buttons = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            const auto* tree = d->findChild<QTreeView*>(QStringLiteral("treeView"));
            if (!lookIn || !fileName || !buttons || !tree || !buttons->button(QDialogButtonBox::Cancel))
                return false;
            texts.lookIn = lookIn->text();
            texts.fileName = fileName->text();
            texts.save = buttons->button(QDialogButtonBox::Save) ? buttons->button(QDialogButtonBox::Save)->text()
                                                                 : buttons->buttons().constFirst()->text();
            texts.cancel = buttons->button(QDialogButtonBox::Cancel)->text();
            texts.dateModified = tree->model()->headerData(3, Qt::Horizontal).toString();
            asked = true;
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("merits.csv"));
            QAbstractButton* accept = buttons->button(QDialogButtonBox::Save) ? buttons->button(QDialogButtonBox::Save)
                                                                              : buttons->buttons().constFirst();
            QTimer::singleShot(0, accept, [accept] { accept->click(); }); // asks whether to replace the file
            return false;
        }
        if (!question.done())
            return false;
        d->reject();
        return true;
    });
    QtModalDialogs dialogs;
    EXPECT_EQ(dialogs.chooseSaveFile(QStringLiteral("Export"), existing), QString()) << "cancelled";
    EXPECT_TRUE(dialog.done());
    return texts;
}

} // namespace

// In the Chinese interface Qt's own labels of the export dialog, and its question before
// replacing a file, are Chinese; in the English interface they stay English.
TEST(QtTranslationTest, TheExportDialogSpeaksTheInterfaceLanguage)
{
    ASSERT_TRUE(QFile::exists(QtTranslationFile()))
        << "Qt's translations are missing: apt-get install qt6-translations-l10n";
    {
        EnvGuard language("ZORBEL_UI_LANGUAGE", QByteArray("en"));
        EXPECT_EQ(InstallQtTranslation(*qApp), nullptr) << "nothing to translate in English";
        const ExportDialogTexts en = readExportDialog();
        EXPECT_EQ(en.lookIn, QStringLiteral("Look in:"));
        EXPECT_EQ(en.fileName, QStringLiteral("File &name:"));
        EXPECT_EQ(en.save, QStringLiteral("&Save"));
        EXPECT_EQ(en.cancel, QStringLiteral("Cancel"));
        EXPECT_EQ(en.dateModified, QStringLiteral("Date Modified"));
        EXPECT_EQ(en.replaceQuestion, QStringLiteral("merits.csv already exists.\nDo you want to replace it?"));
    }
    EnvGuard language("ZORBEL_UI_LANGUAGE", QByteArray("zh"));
    QTranslator* translator = InstallQtTranslation(*qApp);
    ASSERT_NE(translator, nullptr);
    const ExportDialogTexts zh = readExportDialog();
    QCoreApplication::removeTranslator(translator);
    delete translator;
    EXPECT_EQ(zh.lookIn, QStringLiteral("查找范围："));
    EXPECT_EQ(zh.fileName, QStringLiteral("文件名称(&N)："));
    EXPECT_EQ(zh.save, QStringLiteral("保存(&S)"));
    EXPECT_EQ(zh.cancel, QStringLiteral("取消"));
    EXPECT_EQ(zh.dateModified, QStringLiteral("修改日期"));
    EXPECT_EQ(zh.replaceQuestion, QStringLiteral("merits.csv 已存在。\n您想要替换它吗？"));
    EXPECT_TRUE(zh.yes.startsWith(QStringLiteral("是"))) << zh.yes.toStdString();
}

// An alert's detail stands beneath its informative text, which it never replaces; an alert
// without one has no such line.
TEST(QtModalDialogsTest, TheDetailIsShownBeneathTheInformativeText)
{
    const QString longName = QStringLiteral("a").repeated(240) + QStringLiteral("-end.png");
    const struct {
        QString detail;
        QString shown;
    } cases[] = {
        {QStringLiteral("README.txt: a pack holds only manifest.json and files ending in .png"),
         QStringLiteral("README.txt: a pack holds only manifest.json and files ending in .png")},
        {QString(), QString()},
        // A name from the archive cannot turn the sentence after it around, nor hide its end.
        {QStringLiteral("READ\u202eME.txt: a pack holds only manifest.json"),
         QStringLiteral("READ\\u202eME.txt: a pack holds only manifest.json")},
        {longName + QStringLiteral(": not declared"),
         QStringLiteral("a").repeated(31) + QChar(0x2026) + QStringLiteral("a").repeated(22) + QStringLiteral("-end.png: not declared")},
    };
    for (const auto& tc : cases) {
        QString informative, detail;
        bool hasDetail = false;
        int detailBelow = 0;
        WhenShown<QDialog> alert([&](QDialog* d) {
            const auto* info = d->findChild<QLabel*>(QStringLiteral("alertInformative"));
            const auto* extra = d->findChild<QLabel*>(QStringLiteral("alertDetail"));
            auto* ok = d->findChild<QPushButton*>(QStringLiteral("alertButton0"));
            if (!info || !ok)
                return false;
            informative = info->text();
            hasDetail = extra != nullptr;
            if (extra) {
                detail = extra->text();
                detailBelow = extra->mapTo(d, QPoint()).y() - info->mapTo(d, QPoint()).y();
            }
            ok->click();
            return true;
        });
        QtModalDialogs dialogs;
        const AlertRequest request = OkAlert(QStringLiteral("Unable to Import Appearance Pack"),
                                             QStringLiteral("形象包包含不允许的文件"), true, tc.detail);
        EXPECT_EQ(dialogs.runAlert(request), kFirstButton);
        EXPECT_EQ(informative, QStringLiteral("形象包包含不允许的文件"));
        EXPECT_EQ(hasDetail, !tc.detail.isEmpty());
        EXPECT_EQ(detail, tc.shown);
        if (hasDetail) {
            EXPECT_GT(detailBelow, 0) << "beneath the informative text";
        }
    }
}
