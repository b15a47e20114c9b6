/*
 * Builds each dialog in English and then in Spanish, walks its pages looking for cut texts, and
 * compares the texts of the two passes widget by widget. The tests hand compare() a factory and,
 * for dialogs with several pages, a page count and a function that shows a page. shownTexts()
 * supplies the texts under keys that do not depend on the language, which is what lets the passes
 * be matched.
 */
#include "DialogTestFixture.h"
#include "OpenStudyDialog.h"
#include "ProtocolDialog.h"
#include "ProtocolListDialog.h"
#include "StudyDialog.h"
#include "TCutTexts.h"
#include "TStudy.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <QTreeWidget>

#include <map>

namespace {

// Texts that the forms and their code show, by widget, in the current language.
std::map<QString, QString> shownTexts(QWidget* window)
{
    std::map<QString, QString> texts;
    texts["title"] = window->windowTitle();
    for (QLabel* label : window->findChildren<QLabel*>())
        texts[label->objectName()] = label->text();
    // isHidden() is true only for a widget hidden itself, so buttons on a page that is not in
    // front are still collected.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        // The button box is Qt's, risk factors are the store's names.
        if (!button->isHidden() && !button->objectName().isEmpty()
            && !button->objectName().startsWith("chk_"))
            texts[button->objectName()] = button->text();
    }
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
        // Only the placeholder is taken: what stands in the edit is data and reads the same in
        // both languages.
        if (!edit->isHidden() && !edit->placeholderText().isEmpty()
            && !edit->objectName().startsWith("txt_"))
            texts[edit->objectName() + ".placeholder"] = edit->placeholderText();
    }
    for (QListWidget* list : window->findChildren<QListWidget*>()) {
        if (list->objectName() == "listCategory") {
            for (int i = 0; i < list->count(); ++i)
                texts[QString("category %1").arg(i)] = list->item(i)->text();
        }
    }
    for (const char* name : { "cboSex", "cboProtocolType", "cboPhase" }) {
        if (auto* combo = window->findChild<QComboBox*>(name)) {
            // Items are keyed by position, as in "cboSex 1", because their text differs between
            // the languages.
            for (int i = 0; i < combo->count(); ++i) {
                if (!combo->itemText(i).isEmpty())
                    texts[QString("%1 %2").arg(name).arg(i)] = combo->itemText(i);
            }
        }
    }
    if (auto* tree = window->findChild<QTreeWidget*>("treeStages")) {
        // The last column's header is left out: with four columns, c runs from 0 to 2.
        for (int c = 0; c + 1 < tree->columnCount(); ++c)
            texts[QString("column %1").arg(c)] = tree->headerItem()->text(c);
        for (int r = 0; r < tree->topLevelItemCount(); ++r)
            texts[QString("stage %1").arg(r)] = tree->topLevelItem(r)->text(0);
    }
    return texts;
}

class DialogTranslationTest : public DialogTest
{
protected:
    // Each window in English and in Spanish: every text is translated, and
    // with VX_SCREENSHOT_DIR set the windows are saved as PNGs to look at.
    void compare(const QString& name, const std::function<std::unique_ptr<QDialog>()>& make,
        const std::function<int(QDialog*)>& pages = {},
        const std::function<void(QDialog*, int)>& show = {})
    {
        // Lives through both passes, so the two languages are laid out under the same style.
        const TProgramStyle style;
        ASSERT_TRUE(style.loaded());
        std::map<QString, QString> english;
        // English has to come first, since the Spanish pass is compared with what it stored.
        for (const char* language : { "en", "es" }) {
            SCOPED_TRACE(language);
            QTranslator translator;
            const bool spanish = QString(language) == "es";
            if (spanish) {
                ASSERT_TRUE(translator.load(QString(BUILD_ROOT) + "/app/VelmarixStressECG_es.qm"));
                // Installed before make(), so that texts set while the dialog is being built are
                // already translated.
                QCoreApplication::installTranslator(&translator);
            }
            std::unique_ptr<QDialog> dialog = make();
            dialog->show();
            QCoreApplication::processEvents();
            // Without a pages function the dialog counts as a single page.
            const int count = pages ? pages(dialog.get()) : 1;
            for (int page = 0; page < count; ++page) {
                if (show)
                    show(dialog.get(), page);
                // Lets the layout and repaints caused by the page change happen before the picture
                // is taken.
                QCoreApplication::processEvents();
                const QPixmap picture = dialog->grab();
                EXPECT_FALSE(picture.isNull());
                SCOPED_TRACE("page " + std::to_string(page));
                EXPECT_EQ(cutTextsWithoutTooltip(dialog.get()), "");
                const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
                if (!folder.isEmpty()) {
                    QDir().mkpath(folder);
                    // The first arg() fills three places at once and the second the page, giving
                    // for instance study-es-0.png in the folder.
                    picture.save(QString("%1/%2-%3-%4.png").arg(folder, name, language).arg(page));
                }
            }
            // Read once, after the last page was shown, so the texts are those of the dialog's
            // final state.
            const std::map<QString, QString> texts = shownTexts(dialog.get());
            if (!spanish) {
                english = texts;
            } else {
                for (const auto& [widget, text] : texts) {
                    // ">>", an icon's empty label: nothing to translate.
                    if (!text.contains(QRegularExpression("\\p{L}")))
                        continue;
                    SCOPED_TRACE(widget.toStdString());
                    // Without this, english[widget] would insert an empty text for an unknown key
                    // and the comparison below would pass for the wrong reason.
                    ASSERT_EQ(english.count(widget), 1u);
                    // A text spelled the same in both languages fails here too, so shownTexts()
                    // has to leave out names that come from data.
                    EXPECT_NE(text, english[widget]) << "untranslated: " << text.toStdString();
                }
            }
            // The dialog goes before its translator, so it never sees the language change back. In
            // the English pass nothing was installed and the removal does nothing.
            dialog.reset();
            QCoreApplication::removeTranslator(&translator);
        }
    }
};

} // namespace

TEST_F(DialogTranslationTest, StudyDialogPages)
{
    auto make = [] {
        TStudyInfo info;
        info.studyType = "Stress test";
        info.lastName = "Pérez";
        info.firstName = "Juan";
        info.birthDate = "19500305";
        info.age = "76";
        info.sex = "M";
        info.weight = "70";
        info.height = "175";
        info.city = "Rosario";
        info.protocolName = "Bruce";
        info.riskFactors = { { "Diabetes", true, "tipo 2" } };
        return std::unique_ptr<QDialog>(std::make_unique<StudyDialog>(nullptr, info));
    };
    // The category list has a row for each page, so the count follows the dialog and a new
    // category is visited without a change here.
    auto pages = [](QDialog* d) { return d->findChild<QListWidget*>("listCategory")->count(); };
    auto show = [](QDialog* d, int page) {
        d->findChild<QListWidget*>("listCategory")->setCurrentRow(page);
    };
    compare("study", make, pages, show);
}

TEST_F(DialogTranslationTest, ProtocolDialogs)
{
    TProtocol bruce;
    ASSERT_TRUE(m_store->getProtocol("Bruce", bruce));
    // The protocol is captured by value, and each pass builds its dialog from the same data.
    // Neither protocol dialog passes a page function, so each is looked at once.
    compare("protocol", [bruce] {
        return std::unique_ptr<QDialog>(std::make_unique<ProtocolDialog>(nullptr, bruce));
    });
    compare("protocol-list",
        [] { return std::unique_ptr<QDialog>(std::make_unique<ProtocolListDialog>(nullptr)); });
}

TEST_F(DialogTranslationTest, StudyBrowserWithItsSharedPane)
{
    const QString folder = m_dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Patient
    {
        const char* last;
        const char* first;
        const char* dateTime;
        const char* status;
        bool exported;
    };
    // Two studies have a report and are exported to the shared folder; the one between them has no
    // status and stays in the local store only.
    for (const Patient& p : { Patient { "Pérez", "Juan", "20261201093000", "report", true },
             Patient { "García López", "María", "20261205161500", "", false },
             Patient { "Núñez", "Ana", "20261210110000", "report", true } }) {
        TStudyInfo info;
        info.lastName = p.last;
        info.firstName = p.first;
        info.studyType = "ECG";
        info.studyDateTime = p.dateTime;
        info.sampleFormat = "short";
        info.samplingRate = 500;
        info.channelCount = 1;
        info.channelNames = "II";
        info.resolution = 16;
        info.gain = 300;
        // Nothing here sets info.id, so the id used for the export below is the one createStudy()
        // fills in.
        TStudy* study = m_store->createStudy(info);
        // The status is added to the same info after creation, so that setStudyInfo() writes it
        // along with the id already given.
        info.status = p.status;
        m_store->setStudyInfo(study, info);
        m_store->saveStudy(study);
        m_store->closeStudy(study);
        if (p.exported)
            m_store->exportStudy(info.id, folder.toLocal8Bit());
    }
    // Written before compare() runs, because the browser is only built inside it, once per
    // language.
    QSettings settings;
    settings.setValue("OpenStudyDialog/SharedFolderList", QStringList { folder });
    settings.setValue("OpenStudyDialog/DefaultSharedFolder", folder);

    auto make = [] { return std::unique_ptr<QDialog>(std::make_unique<OpenStudyDialog>(nullptr)); };
    // Page 0 is the browser as it opens, page 1 the same dialog after the share button was
    // clicked.
    auto pages = [](QDialog*) { return 2; };
    auto show = [](QDialog* d, int page) {
        QCoreApplication::processEvents(); // the first listing
        if (page == 1)
            d->findChild<QPushButton*>("btnShare")->click();
        auto* tree = d->findChild<QTreeWidget*>("treeStudies");
        // An item is chosen again on each page, so both pictures show the browser with a
        // selection. With an empty list topLevelItem(0) is null, which just clears the current
        // item.
        tree->setCurrentItem(tree->topLevelItem(0));
    };
    compare("browser", make, pages, show);
}
