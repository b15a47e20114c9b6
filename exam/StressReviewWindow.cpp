/*
 * Shows a recorded stress test for review and lets the user correct it. The recording passes
 * through the filter set, and the filtered output feeds both the browser display and the average
 * beat. The display's start time is the position that everything follows: scrolling reaches
 * onBrowse, a click in a trend plot reaches moveTo, and both bring plots and display to one
 * clamped time. Edits in the stage tree go to m_table, which decides what is accepted and names
 * the cells and plots to redraw. Construction order matters, because later objects take plain
 * pointers to earlier ones.
 */
#include "StressReviewWindow.h"

#include "QPlotGraphic.h"
#include "QSignalBrowseDisplay.h"
#include "ReportDialog.h"
#include "StudyDialog.h"
#include "TAverageBeat.h"
#include "TBeat.h"
#include "TBeatFile.h"
#include "TChannel.h"
#include "TDisplayMenu.h"
#include "TEcgFile.h"
#include "THeartRateReadout.h"
#include "TIirFilterSet.h"
#include "TLeadLayout.h"
#include "TProtocol.h"
#include "TResult.h"
#include "TResultSet.h"
#include "TReviewAnnotations.h"
#include "TReviewSignalSource.h"
#include "TStageTable.h"
#include "TStoreMessages.h"
#include "TStudy.h"
#include "TStudyStorage.h"
#include "TTraceControls.h"
#include "TTrainingZone.h"
#include "TTrendPairPlotData.h"
#include "TTrendPlotData.h"
#include "ui_StressReviewWindow.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>
#include <vector>

namespace {

constexpr double kAverageWindow = 20.0; // seconds of beats in an average
// Settings group handed to the menu and the annotations. The ST lead key spells the same group out
// in loadSettings and saveSettings, so a change here has to be made there too.
const char* const kGroup = "ReviewWindow";

// Keeps the editor off the cells that the table does not let the physician
// change, whatever the row's flags say: the edit key would otherwise open one.
class TStageCellDelegate : public QStyledItemDelegate
{
public:
    // The predicate is asked by column number each time an editor is about to open, so it must not
    // be empty: calling an empty std::function throws.
    TStageCellDelegate(QObject* parent, std::function<bool(int)> editable)
        : QStyledItemDelegate(parent)
        , m_editable(std::move(editable))
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override
    {
        // With a null editor the view opens nothing, so the cell stays as it is even when the row
        // carries the editable flag.
        if (!m_editable(index.column()))
            return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

private:
    std::function<bool(int)> m_editable;
};

// The format takes two ints, minutes and then seconds. With "%2d:%2.2d", 125 seconds give 125 / 60
// = 2 and 125 % 60 = 5, shown as " 2:05".
QString minutesSeconds(const char* format, int seconds)
{
    return QString::asprintf(format, seconds / 60, seconds % 60);
}

} // namespace

StressReviewWindow::StressReviewWindow(QWidget* parent, TStudy* study)
    : QMainWindow(parent)
    , m_study(study)
    , m_ui(std::make_unique<Ui::StressReviewWindow>())
{
    m_ui->setupUi(this);
    // The cast gives null both when the study has no protocol and when the stored object is of
    // another type; the two cases are handled alike.
    m_protocol = dynamic_cast<TProtocol*>(m_study->m_protocol.get());
    if (m_protocol == nullptr) {
        // A study that never recorded has no performed protocol yet.
        m_emptyProtocol = std::make_unique<TProtocol>();
        m_emptyProtocol->setType(-1);
        // From here on m_protocol is not null, and the rest of the class uses it without checking.
        m_protocol = m_emptyProtocol.get();
    }
    m_table = std::make_unique<TStageTable>(m_study, m_protocol);

    // A date text that does not match the pattern gives an invalid QDateTime, and the title then
    // ends with an empty date.
    const QDateTime date = QDateTime::fromString(
        QString::fromStdString(m_study->studyDateTime()), QStringLiteral("yyyyMMddHHmmss"));
    // One arg() call with three values fills the placeholders in a single pass, so a percent sign
    // within a name is not taken for a placeholder.
    setWindowTitle(QStringLiteral("%1, %2 - %3")
                       .arg(QString::fromUtf8(m_study->property("patient/lastName")),
                           QString::fromUtf8(m_study->property("patient/firstName")),
                           QLocale::system().toString(date, QLocale::ShortFormat)));

    TSignal* ecg = ecgSignal();
    TDisplayMenuVariant variant;
    variant.schemes = TDisplayMenuVariant::Schemes::Ticked;
    variant.doublePanel = false;
    variant.graphics = m_ui->frameTools;
    // onBrowse stops asking for new averages while the average beat is hidden, so the one in
    // memory may belong to an earlier page. This brings it up to date just before the menu shows
    // it.
    variant.beforeAverageBeatShown = [this] { updateAverageBeat(); };
    m_traces = std::make_unique<TTraceControls>(
        this, TTraceButtons::of(*m_ui), std::move(variant), m_ui->ecgDisplay1);
    // By name: a masked device delivers a subset, so the extra leads may sit anywhere.
    m_traces->setChannels(ecg);

    // Must follow setChannels(), because the saved ST lead is looked up by name among the menu's
    // channels, and must follow the creation of m_table, which receives the result.
    loadSettings();

    // The set starts with all three filters on. build() comes before anything asks for output(),
    // which the average beat and the display both take below.
    m_filters = std::make_unique<TIirFilterSet>(ecg, m_study->m_beatFile.get());
    m_filters->setMains("50hz");
    m_filters->setLowPass("40hz");
    m_filters->build(true, true, true);

    m_averageBeat = std::make_unique<TAverageBeat>(m_filters->output(), kAverageWindow);
    buildReferenceBeat();

    QSignalBrowseDisplay* browser = m_ui->ecgDisplay1;
    browser->setSignal(m_filters->output());
    browser->setBeatList(m_study->m_beatFile.get());
    browser->setAverageBeat(m_averageBeat.get());
    // Built on the unfiltered recording, so applyFilters() can rebuild the filtered output without
    // touching this source.
    m_outOfRange = std::make_unique<TReviewSignalSource>(ecg);
    browser->setOutOfRangeSource(m_outOfRange.get());
    browser->setMouseMode(2);

    // Makes the first timer tick compute the average for the opening page.
    m_averageDirty = true;
    // Connected only after the display has been set up, so start time changes during that setup do
    // not reach onBrowse().
    connect(browser, &QSignalBrowseDisplay::startTimeChanged, this, [this] { onBrowse(); });

    auto* averageTimer = new QTimer(this);
    // Scrolling only marks the average as stale. However many moves fall within one 200 ms
    // interval, they cost a single recalculation.
    averageTimer->setInterval(200);
    connect(averageTimer, &QTimer::timeout, this, [this] { onTick(); });
    averageTimer->start();

    // A view does not take ownership of its delegate; the tree, passed as the parent, deletes it.
    m_ui->treeProtocol->setItemDelegate(new TStageCellDelegate(
        m_ui->treeProtocol, [this](int c) { return m_table->isEditable(c); }));
    updateStageLabels();
    updateStageTable();

    // Written back as read, so that an absent conclusion becomes an empty one.
    const std::string conclusion = m_study->property("conclusion");
    m_study->putProperty("conclusion", conclusion.c_str());
    TReviewAnnotationWidgets widgets;
    widgets.treeEvents = m_ui->treeEvents;
    widgets.btnAddEvent = m_ui->btnAddEvent;
    widgets.btnRemoveEvent = m_ui->btnRemoveEvent;
    widgets.textConclusion = m_ui->textConclusion;
    widgets.listPredefinedText = m_ui->listPredefinedText;
    widgets.btnPredefinedAdd = m_ui->btnPredefinedAdd;
    widgets.btnPredefinedRemove = m_ui->btnPredefinedRemove;
    widgets.btnPredefinedUp = m_ui->btnPredefinedUp;
    widgets.btnPredefinedDown = m_ui->btnPredefinedDown;
    widgets.chkPredefinedAlphaSort = m_ui->chkPredefinedAlphaSort;
    // The two callbacks are the annotations' link to the page position: one reads the start of the
    // shown page, the other moves it. A move made this way comes back through onBrowse() and is
    // clamped there.
    m_annotations = std::make_unique<TReviewAnnotations>(
        this, widgets, m_study, [this] { return m_ui->ecgDisplay1->startTime(); },
        [this](double t) { m_ui->ecgDisplay1->setStartTime(t); });
    {
        QSettings settings;
        m_annotations->loadSettings(settings, QString::fromLatin1(kGroup));
    }
    m_ui->treeEvents->setColumnWidth(0, 50);
    m_ui->treeEvents->setColumnWidth(1, 150);

    m_ui->tabs->setCurrentIndex(0);
    m_annotations->focusConclusionOnTab(m_ui->tabs, m_ui->tabConclusion);

    // Needs the ST lead chosen in loadSettings(), and the plots it connects call moveTo(), which
    // uses the filter output.
    setUpPlots();
}

StressReviewWindow::~StressReviewWindow()
{
    // A conclusion typed after the last tick would otherwise be lost.
    m_annotations->saveConclusion();
    // Still needs m_table, m_traces and m_annotations, so it runs in the destructor body, before
    // the members are destroyed.
    saveSettings();
    // The widgets outlive these members (they go with the window's children):
    // nothing may paint from a filter, average or series that is gone.
    for (QTimer* timer : findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        timer->stop();
    QSignalBrowseDisplay* browser = m_ui->ecgDisplay1;
    browser->setAverageBeat(nullptr);
    browser->setOutOfRangeSource(nullptr);
    browser->setBeatList(nullptr);
    browser->setSignal(nullptr);
    for (QPlotGraphic* plot :
        { m_ui->graphicHR, m_ui->graphicBP, m_ui->graphicDP, m_ui->graphicST, m_ui->graphicMETS })
        plot->setData(nullptr);
}

// Callers use the result unchecked, so the study needs its ECG file before the window is built.
// The beat file, by contrast, may be missing and is tested where it is read.
TSignal* StressReviewWindow::ecgSignal() const
{
    return m_study->m_ecgFile.get();
}

// Null when the study holds no result of that name, or when the result is not a trend.
TResultTrend* StressReviewWindow::trend(const char* name) const
{
    return dynamic_cast<TResultTrend*>(m_study->m_results->find(name));
}

// An index outside the recording gives an empty name instead of an access past the channels.
QString StressReviewWindow::channelName(int channel) const
{
    TSignal* ecg = ecgSignal();
    if (channel < 0 || channel >= ecg->channelCount())
        return QString();
    return QString::fromUtf8(ecg->channel(channel)->name());
}

void StressReviewWindow::loadSettings()
{
    QSettings settings;
    m_traces->menu()->loadSettings(settings, QString::fromLatin1(kGroup));
    const QString lead = settings.value(QStringLiteral("ReviewWindow/STLeadName"), "V5").toString();
    // The lead is saved by name and turned back into an index here, since the same index can be a
    // different lead in another recording. V5 is used when nothing was saved.
    m_table->setStLead(TLeadLayout::channelOf(m_traces->menu()->channels(), lead, 0));
    // Any value other than "watts", a missing one included, selects kgm/min.
    m_table->setWorkloadUnits(
        settings.value(QStringLiteral("Config/ErgometerWorkloadUnits")).toString() == "watts"
            ? "watts"
            : "kgm/min");
}

void StressReviewWindow::saveSettings()
{
    QSettings settings;
    m_annotations->saveSettings(settings, QString::fromLatin1(kGroup));
    settings.setValue(QStringLiteral("ReviewWindow/STLeadName"), channelName(m_table->stLead()));
    // Last: the menu writes the file and reports a failure, for all of these.
    m_traces->menu()->saveSettings(settings, QString::fromLatin1(kGroup));
}

// Does the setup that the plots share. The plot gets a plain pointer, so the caller keeps the
// series in a member for as long as the plot shows it. Each plot gets the same time range, which
// makes equal times line up from one plot to the next.
void StressReviewWindow::setUpPlot(
    QPlotGraphic* plot, TPlotData* data, int style, const QString& title, const QColor& color)
{
    plot->setData(data);
    plot->setStyle(style);
    plot->setTimeFormat(QStringLiteral("mm:ss"));
    // An empty recording still gets a usable axis.
    plot->setXRange(0.0, std::max(ecgSignal()->duration(), 1.0));
    plot->setSelectable(true);
    plot->setValueCursor(true);
    // Off by default; setUpPlots() turns the time axis on again for a single plot that serves the
    // whole column.
    plot->setXAxisVisible(false);
    plot->setTitle(title);
    plot->setColor(color);
    connect(plot, &QPlotGraphic::selectedValueChanged, this,
        [this, plot] { moveTo(plot->selectedX()); });
}

void StressReviewWindow::setUpPlots()
{
    m_hrData = std::make_unique<TTrendPlotData>(trend("BPMTrend"));
    setUpPlot(m_ui->graphicHR, m_hrData.get(), 1, tr("HR"), Qt::black);
    m_ui->graphicHR->setYRange(50.0, 200.0);
    m_bpData = std::make_unique<TTrendPairPlotData>(trend("sysBPTrend"), trend("diaBPTrend"));
    setUpPlot(m_ui->graphicBP, m_bpData.get(), 4, tr("BP"), Qt::darkMagenta);
    m_ui->graphicBP->setYRange(50.0, 250.0);

    // A tilt test shows only heart rate and pressure, with ranges of their own. The early return
    // leaves the DP, ST and METS series null, and the pressure plot takes over the time axis that
    // METS carries otherwise.
    if (m_protocol->type() == TProtocol::TiltTest) {
        m_ui->graphicDP->hide();
        m_ui->graphicST->hide();
        m_ui->graphicMETS->hide();
        m_ui->graphicBP->setXAxisVisible(true);
        m_ui->graphicBP->setYRange(0.0, 200.0);
        m_ui->graphicHR->setYRange(50.0, 150.0);
        return;
    }
    m_dpData = std::make_unique<TTrendPlotData>(trend("DPTrend"));
    setUpPlot(m_ui->graphicDP, m_dpData.get(), 0, tr("DP"), Qt::darkGreen);
    m_ui->graphicDP->setYRange(0.0, 30000.0);
    const int lead = m_table->stLead();
    // Each lead has its own trend, found by channel index: lead 4 reads "STLevelTrend(4)".
    // setStLead() builds the name in the same way.
    m_stData = std::make_unique<TTrendPlotData>(
        trend(QStringLiteral("STLevelTrend(%1)").arg(lead).toUtf8().constData()));
    setUpPlot(
        m_ui->graphicST, m_stData.get(), 1, tr("ST [%1]").arg(channelName(lead)), Qt::darkRed);
    m_ui->graphicST->setYRange(-0.5, 0.5);
    m_ui->graphicST->setYFormat(QStringLiteral("%+.1f"));
    m_metsData = std::make_unique<TTrendPlotData>(trend("METSTrend"));
    setUpPlot(m_ui->graphicMETS, m_metsData.get(), 1, tr("METS"), Qt::darkBlue);
    m_ui->graphicMETS->autoRange(false, true);
    m_ui->graphicMETS->setXAxisVisible(true);
}

// The last allowed start is the duration minus one page. With 600 s recorded and a 10 s page, a
// request for 597 becomes 590. Clamping a clamped time changes nothing, so the return through
// onBrowse() arrives at the same value.
void StressReviewWindow::moveTo(double t)
{
    QSignalBrowseDisplay* browser = m_ui->ecgDisplay1;
    TSignal* shown = m_filters->output();
    // A recording shorter than a page starts at 0, never before it.
    const double max
        = std::max(0.0, (shown ? shown->duration() : 0.0) - browser->visibleDuration());
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also ends
    // up at 0.
    if (!(t >= 0.0))
        t = 0.0;
    else if (t > max)
        t = max;
    for (QPlotGraphic* plot :
        { m_ui->graphicHR, m_ui->graphicBP, m_ui->graphicMETS, m_ui->graphicDP, m_ui->graphicST })
        plot->setSelectedX(t);
    browser->setStartTime(t);
}

void StressReviewWindow::onBrowse()
{
    // No average is worked out while it is hidden. The first display's state is enough, because
    // the menu switches the average on all displays together.
    m_averageDirty = m_traces->menu()->display(0)->isAverageBeatVisible();
    updateStageLabels();
    moveTo(m_ui->ecgDisplay1->startTime());
}

// Does the work that onBrowse() and applyFilters() put off. The refresh follows the update so that
// the display paints the new average.
void StressReviewWindow::onTick()
{
    if (!m_averageDirty)
        return;
    updateAverageBeat();
    m_ui->ecgDisplay1->refresh();
    m_averageDirty = false;
}

// Averages the valid beats of the 20 s that end with the shown page. A page from 100 to 110 s
// takes beats from 90 up to, but not including, 110. Without a beat file, or without beats in that
// span, the average stays as reset() left it.
void StressReviewWindow::updateAverageBeat()
{
    m_averageBeat->reset(false);
    TBeatList* beats = m_study->m_beatFile.get();
    if (beats == nullptr)
        return;
    const double end = m_ui->ecgDisplay1->startTime() + m_ui->ecgDisplay1->visibleDuration();
    TBeat beat;
    if (!beats->findFirstAfter(end - kAverageWindow, beat))
        return;
    do {
        // Stopping at the first beat past the page relies on the list being in time order.
        if (beat.startTime >= end)
            break;
        if (beat.valid)
            m_averageBeat->addBeat(beat);
    } while (beats->getNext(beat.index, beat));
}

// Collects the valid beats from the last 20 s of the first stage and stores them as the reference.
// If that stage ends at 60 s the span is 40 to 60; if it ends at 12 s it is cut to 0 to 12. It
// reads beats through the average's current signal, so that signal must be set first.
void StressReviewWindow::buildReferenceBeat()
{
    m_averageBeat->reset(true);
    TBeatList* beats = m_study->m_beatFile.get();
    const double end = m_protocol->stageEndTime(0);
    const double from = std::max(0.0, end - kAverageWindow);
    TBeat beat;
    if (beats != nullptr && beats->findFirstAfter(from, beat)) {
        do {
            if (beat.startTime >= end)
                break;
            if (beat.valid)
                m_averageBeat->addBeat(beat);
        } while (beats->getNext(beat.index, beat));
    }
    m_averageBeat->storeReference();
}

// Each filter button ends here, and the state of all three is read again. The average gets the new
// output before the reference is rebuilt, so reference and page are compared under the same
// filtering.
void StressReviewWindow::applyFilters()
{
    const TFilterChoice chosen = m_traces->filters();
    m_filters->build(chosen.notch, chosen.lowPass, chosen.baseline);
    m_averageBeat->setSignal(m_filters->output());
    buildReferenceBeat();
    // The reference was built through the same object, so the page's own average has to be worked
    // out again on the next tick.
    m_averageDirty = true;
    m_ui->ecgDisplay1->setSignal(m_filters->output());
}

void StressReviewWindow::updateStageLabels()
{
    const double t = m_ui->ecgDisplay1->startTime();
    const int i = m_protocol->stageAt(t);
    // A time outside the stages leaves all labels as they were.
    if (i < 0)
        return;
    const TStage& stage = m_protocol->stage(i);
    const int now = static_cast<int>(t);
    m_ui->lblTotalElapsedTime->setText(minutesSeconds("%2d:%2.2d ", now) + tr("total"));
    // The stage start is cut to whole seconds before subtracting. At t = 245.2 in a stage that
    // began at 180.7 the result is 245.2 - 180 = 65.2, shown as " 1:05".
    m_ui->lblStageElapsedTime->setText(minutesSeconds(
        "%2d:%2.2d", static_cast<int>(t - static_cast<int>(m_protocol->stageStartTime(i)))));
    m_ui->lblStageTime->setText(
        minutesSeconds("/ %2d:%2.2d ", static_cast<int>(stage.duration())) + tr("stage"));

    m_ui->lblStageInfo->setText(
        QStringLiteral("<b>%1</b> || %2<br/>%3")
            .arg(QString::fromStdString(m_protocol->m_name),
                m_table->labels().phaseName(stage.phase()), m_table->labels().loadText(stage)));

    // The heart rate comes from the first beat found from the page start on. Dashes mean that
    // there is no beat file or no further beat.
    TBeat beat;
    TBeatList* beats = m_study->m_beatFile.get();
    if (beats == nullptr || !beats->findFirstAfter(t, beat)) {
        m_ui->lblHR->setText(QStringLiteral("---"));
        m_ui->lblHRInfo->setText(QStringLiteral("---"));
        return;
    }
    const int hr = THeartRateReadout::heartRateOf(beat.globalValue(TBeat::GlobalMeanRr));
    if (hr <= 0)
        return;
    m_ui->lblHR->setText(QString::number(hr));
    m_ui->lblHRInfo->setText(TTrainingZone::text(*m_study, hr));
}

void StressReviewWindow::on_btnFilterNotch_clicked()
{
    applyFilters();
}

void StressReviewWindow::on_btnFilterLowpass_clicked()
{
    applyFilters();
}

void StressReviewWindow::on_btnFilterBaseline_clicked()
{
    applyFilters();
}

void StressReviewWindow::on_btnAmp5_clicked()
{
    // The three gain slots make the same call without a value, so the gain is worked out by
    // m_traces and not here. The speed slots below follow the same pattern.
    m_traces->applyGain();
}

void StressReviewWindow::on_btnAmp10_clicked()
{
    m_traces->applyGain();
}

void StressReviewWindow::on_btnAmp20_clicked()
{
    m_traces->applyGain();
}

void StressReviewWindow::on_btnSpeed12_clicked()
{
    m_traces->applySpeed();
}

void StressReviewWindow::on_btnSpeed25_clicked()
{
    m_traces->applySpeed();
}

void StressReviewWindow::on_btnSpeed50_clicked()
{
    m_traces->applySpeed();
}

void StressReviewWindow::setHexaxialOrder(bool on)
{
    // The menu ignores this for recordings with fewer than six channels.
    m_traces->menu()->setHexaxialOrder(on);
}

void StressReviewWindow::on_ecgDisplay1_customContextMenuRequested(const QPoint& pos)
{
    m_traces->menu()->popup(0, pos);
}

QMenu* StressReviewWindow::showStLeadMenu()
{
    if (m_stLeadMenu == nullptr) {
        m_stLeadMenu = new QMenu(this);
        m_stLeadMenu->setTitle(tr("ST lead"));
    }
    // Filled anew at each opening, so that the tick follows the current lead. clear() deletes the
    // old actions, and their connections go with them.
    m_stLeadMenu->clear();
    TSignal* ecg = ecgSignal();
    for (int c = 0; c < ecg->channelCount(); ++c) {
        QAction* lead = m_stLeadMenu->addAction(channelName(c));
        lead->setData(c);
        lead->setCheckable(true);
        lead->setChecked(c == m_table->stLead());
        connect(lead, &QAction::triggered, this, [this, c] { setStLead(c); });
    }
    return m_stLeadMenu;
}

void StressReviewWindow::on_graphicST_customContextMenuRequested(const QPoint& pos)
{
    showStLeadMenu()->popup(m_ui->graphicST->mapToGlobal(pos));
}

int StressReviewWindow::stLead() const
{
    return m_table->stLead();
}

// Ignores a channel that the recording lacks or for which no ST results are kept. Otherwise the
// plot gets the series of the new lead, and only the two ST columns of the table are rewritten.
// The choice reaches the settings when the window closes.
void StressReviewWindow::setStLead(int channel)
{
    if (channel < 0 || channel >= ecgSignal()->channelCount() || channel >= TResultSet::stLeadCount)
        return;
    m_table->setStLead(channel);
    m_stData = std::make_unique<TTrendPlotData>(
        trend(QStringLiteral("STLevelTrend(%1)").arg(channel).toUtf8().constData()));
    // The assignment above has already deleted the old series, so the plot must get the new
    // pointer before it paints again.
    m_ui->graphicST->setData(m_stData.get());
    m_ui->graphicST->setTitle(tr("ST [%1]").arg(channelName(channel)));
    m_ui->graphicST->refresh();
    updateStTable();
}

void StressReviewWindow::on_btnStudyData_clicked()
{
    m_annotations->saveConclusion(); // the dialog's record carries the conclusion
    TStudyInfo info = studyStorage->getStudyInfo(m_study);
    // Copied now because info is overwritten with the dialog's result. The later comparison is one
    // of text, so "70" and "70.0" count as different weights.
    const std::string weight = info.weight;
    StudyDialog dialog(this, info);
    if (dialog.exec() != QDialog::Accepted)
        return;
    info = dialog.studyInfo();
    studyStorage->setStudyInfo(m_study, info);
    // Comes after setStudyInfo(), so the study already holds the new weight, and before
    // saveStudy(), so one save follows both changes.
    if (m_protocol->type() == TProtocol::Ergometer && info.weight != weight)
        recomputeMets();
    try {
        studyStorage->saveStudy(m_study);
    } catch (const std::exception& e) {
        // The edits stay in memory; the main window saves again at the close.
        QMessageBox::warning(this, tr("Warning"),
            tr("The study could not be saved: %1").arg(TStoreMessages::text(e)));
    }
}

void StressReviewWindow::on_btnReport_clicked()
{
    m_annotations->saveConclusion(); // the report prints the conclusion as typed
    ReportDialog dialog(this, m_study);
    // The report gets the filters that are in effect in m_filters, along with the display's speed
    // and gain, so it starts from what is on screen.
    dialog.setFilters(m_filters->mainsOn(), m_filters->lowPassOn(), m_filters->baselineOn());
    dialog.setSpeed(m_ui->ecgDisplay1->speed());
    dialog.setAmplitude(m_ui->ecgDisplay1->gain());
    dialog.setHexaxialOrder(m_traces->menu()->hexaxialOrder());
    dialog.setSTLead(channelName(m_table->stLead()));
    dialog.exec();
}

void StressReviewWindow::on_btnAddEvent_clicked()
{
    m_annotations->addEvent();
}

void StressReviewWindow::on_btnRemoveEvent_clicked()
{
    m_annotations->removeEvent();
}

void StressReviewWindow::on_treeEvents_currentItemChanged(
    QTreeWidgetItem* current, QTreeWidgetItem* /*previous*/)
{
    m_annotations->currentEventChanged(current);
}

void StressReviewWindow::on_treeEvents_itemDoubleClicked(QTreeWidgetItem* item, int column)
{
    m_annotations->eventDoubleClicked(item, column);
}

void StressReviewWindow::on_treeEvents_itemChanged(QTreeWidgetItem* item, int column)
{
    m_annotations->eventChanged(item, column);
}

void StressReviewWindow::on_btnPredefinedAdd_clicked()
{
    m_annotations->addPhrase();
}

void StressReviewWindow::on_btnPredefinedRemove_clicked()
{
    m_annotations->removePhrase();
}

void StressReviewWindow::on_btnPredefinedUp_clicked()
{
    m_annotations->movePhraseUp();
}

void StressReviewWindow::on_btnPredefinedDown_clicked()
{
    m_annotations->movePhraseDown();
}

void StressReviewWindow::on_chkPredefinedAlphaSort_toggled(bool checked)
{
    m_annotations->setAlphaSort(checked);
}

void StressReviewWindow::on_listPredefinedText_doubleClicked(const QModelIndex& index)
{
    m_annotations->usePhrase(index);
}

// ---- stage table ----

void StressReviewWindow::updateStageTable()
{
    QTreeWidget* tree = m_ui->treeProtocol;
    const int n = m_table->columnCount();
    // Filling the tree would otherwise emit itemChanged, and on_treeProtocol_itemChanged() would
    // take the texts for edits. The blocker in updateStTable() restores the state it found, so
    // signals remain blocked until this function ends.
    const QSignalBlocker blocker(tree);
    tree->setColumnCount(n);
    tree->setHeaderLabels(m_table->header(channelName(m_table->stLead())));
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < m_table->rowCount(); ++i) {
        auto* row = new QTreeWidgetItem;
        // The last two columns belong to the ST lead and are left to updateStTable(). With 9
        // columns, 0 to 6 are filled here and 7 and 8 there.
        for (int c = 0; c < n - 2; ++c)
            row->setText(c, m_table->text(i, c));
        rows << row;
    }
    tree->clear();
    tree->addTopLevelItems(rows);
    updateStTable();
    // Done last, because the widths depend on the ST texts as well.
    for (int c = 0; c < n; ++c)
        tree->resizeColumnToContents(c);
}

// Rewrites only the two lead-dependent columns and their headings, so a change of lead keeps the
// rows and the current selection.
void StressReviewWindow::updateStTable()
{
    QTreeWidget* tree = m_ui->treeProtocol;
    const int n = m_table->columnCount();
    const QSignalBlocker blocker(tree);
    const QStringList header = m_table->header(channelName(m_table->stLead()));
    for (int c : { n - 2, n - 1 }) {
        tree->headerItem()->setText(c, header.value(c));
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            tree->topLevelItem(i)->setText(c, m_table->text(i, c));
    }
}

void StressReviewWindow::on_treeProtocol_itemDoubleClicked(QTreeWidgetItem* item, int column)
{
    // Flags belong to the whole row, not to a cell. The row becomes editable when an editable
    // column is double-clicked, and the delegate still refuses the other columns.
    if (m_table->isEditable(column))
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    else
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

void StressReviewWindow::on_treeProtocol_currentItemChanged(
    QTreeWidgetItem* current, QTreeWidgetItem* /*previous*/)
{
    if (current == nullptr)
        return;
    const int i = m_ui->treeProtocol->indexOfTopLevelItem(current);
    if (i < 0 || i >= m_protocol->stageCount())
        return;
    const double start = m_protocol->stageStartTime(i);
    const double end = m_protocol->stageEndTime(i);
    for (QPlotGraphic* plot :
        { m_ui->graphicHR, m_ui->graphicBP, m_ui->graphicMETS, m_ui->graphicDP, m_ui->graphicST })
        plot->setHighlight(0, start, end, QColor(0, 0, 0, 20));
    // Only the display is moved; when its start changes, onBrowse() brings the plots' cursors
    // along.
    m_ui->ecgDisplay1->setStartTime(start);
}

void StressReviewWindow::on_treeProtocol_itemChanged(QTreeWidgetItem* item, int column)
{
    const int i = m_ui->treeProtocol->indexOfTopLevelItem(item);
    if (i < 0 || i >= m_table->rowCount())
        return;
    // The table judges the typed text and reports which cells and plots the change affects, since
    // one entry can alter values derived from it.
    const TStageEdit edit = m_table->edit(i, column, item->text(column));
    if (!edit.accepted) {
        // Whatever is refused, or lands in a cell that is not for editing,
        // shows the stored value again.
        const QSignalBlocker blocker(m_ui->treeProtocol);
        item->setText(column, m_table->text(i, column));
        return;
    }
    showCells(edit.cells);
    if (edit.pressurePlot)
        m_ui->graphicBP->refresh();
    if (edit.dpPlot)
        m_ui->graphicDP->refresh();
    if (edit.metsPlot)
        redrawMetsPlot();
}

// Writes back the texts that the table reports as changed. A stage without a row in the tree is
// skipped.
void StressReviewWindow::showCells(const std::vector<TStageCell>& cells)
{
    QTreeWidget* tree = m_ui->treeProtocol;
    const QSignalBlocker blocker(tree); // its own writes are no edits
    for (const TStageCell& cell : cells)
        if (QTreeWidgetItem* row = tree->topLevelItem(cell.stage))
            row->setText(cell.column, cell.text);
}

// For a change outside the table that affects METS, such as a new body weight.
void StressReviewWindow::recomputeMets()
{
    showCells(m_table->recomputeMets());
    redrawMetsPlot();
}

void StressReviewWindow::redrawMetsPlot()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // METS is the one plot without a fixed value range, so the range is fitted again before
    // drawing; new values could fall outside the old one.
    m_ui->graphicMETS->autoRange(false, true);
    m_ui->graphicMETS->refresh();
    // Override cursors are stacked, so each one set needs its own restore.
    QApplication::restoreOverrideCursor();
}
