#include "StressReviewWindow.h"

#include "DisplayColors.h"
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
#include "TIirFilterSet.h"
#include "TLeadDisplay.h"
#include "TLeadLayout.h"
#include "TProtocol.h"
#include "TResult.h"
#include "TResultSet.h"
#include "TReviewAnnotations.h"
#include "TReviewSignalSource.h"
#include "TStageResults.h"
#include "TStudy.h"
#include "TStudyStorage.h"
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
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <vector>

namespace {

constexpr double kAverageWindow = 20.0; // seconds of beats in an average
const char* const kGroup = "ReviewWindow";

// Keeps the editor off the cells that the table does not let the physician
// change, whatever the row's flags say: the edit key would otherwise open one.
class TStageCellDelegate : public QStyledItemDelegate
{
public:
    TStageCellDelegate(QObject* parent, std::function<bool(int)> editable)
        : QStyledItemDelegate(parent)
        , m_editable(std::move(editable))
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override
    {
        if (!m_editable(index.column()))
            return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

private:
    std::function<bool(int)> m_editable;
};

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
    m_protocol = dynamic_cast<TProtocol*>(m_study->m_protocol.get());
    if (m_protocol == nullptr) {
        // A study that never recorded has no performed protocol yet.
        m_emptyProtocol = std::make_unique<TProtocol>();
        m_emptyProtocol->setType(-1);
        m_protocol = m_emptyProtocol.get();
    }
    const bool tilt = m_protocol->type() == TProtocol::TiltTest;
    switch (m_protocol->type()) {
    case TProtocol::Treadmill:
        m_load = Load::Treadmill;
        break;
    case TProtocol::Ergometer:
        m_load = Load::Workload;
        break;
    case TProtocol::Pharmacologic:
        m_load = Load::Dose;
        break;
    default:
        m_load = Load::None;
        break;
    }

    if (tilt) {
        m_phaseNames[0] = QStringLiteral("Basal");
        m_phaseNames[1] = QString();
        m_phaseNames[2] = QStringLiteral("Control");
    } else {
        m_phaseNames[0] = tr("Rest");
        m_phaseNames[1] = tr("Exercise");
        m_phaseNames[2] = tr("Recovery");
    }

    const QDateTime date = QDateTime::fromString(
        QString::fromStdString(m_study->studyDateTime()), QStringLiteral("yyyyMMddHHmmss"));
    setWindowTitle(QStringLiteral("%1, %2 - %3")
                       .arg(QString::fromUtf8(m_study->property("patient/lastName")),
                           QString::fromUtf8(m_study->property("patient/firstName")),
                           QLocale::system().toString(date, QLocale::ShortFormat)));

    TSignal* ecg = ecgSignal();
    QStringList names;
    for (int c = 0; c < ecg->channelCount(); ++c)
        names << QString::fromUtf8(ecg->channel(c)->name());

    std::vector<std::unique_ptr<TLeadDisplay>> displays;
    displays.push_back(std::make_unique<TLeadDisplayOf<QSignalBrowseDisplay>>(m_ui->ecgDisplay1));
    TDisplayMenuVariant variant;
    variant.schemes = TDisplayMenuVariant::Schemes::Ticked;
    variant.doublePanel = false;
    variant.graphics = m_ui->frameTools;
    variant.beforeAverageBeatShown = [this] { updateAverageBeat(); };
    m_display = std::make_unique<TDisplayMenu>(this, std::move(displays), std::move(variant));
    // By name: a masked device delivers a subset, so the extra leads may sit anywhere.
    m_display->setChannels(names);

    loadSettings();

    m_filters = std::make_unique<TIirFilterSet>(ecg, m_study->m_beatFile.get());
    m_filters->setMains("50hz");
    m_filters->setLowPass("40hz");
    m_ui->btnFilterNotch->setChecked(true);
    m_ui->btnFilterLowpass->setChecked(true);
    m_ui->btnFilterBaseline->setChecked(true);
    m_filters->build(true, true, true);

    m_averageBeat = std::make_unique<TAverageBeat>(m_filters->output(), kAverageWindow);
    buildReferenceBeat();

    QSignalBrowseDisplay* browser = m_ui->ecgDisplay1;
    browser->setSignal(m_filters->output());
    browser->setBeatList(m_study->m_beatFile.get());
    browser->setAverageBeat(m_averageBeat.get());
    m_outOfRange = std::make_unique<TReviewSignalSource>(ecg);
    browser->setOutOfRangeSource(m_outOfRange.get());
    browser->setMouseMode(2);

    m_averageDirty = true;
    connect(browser, &QSignalBrowseDisplay::startTimeChanged, this, [this] { onBrowse(); });

    auto* averageTimer = new QTimer(this);
    averageTimer->setInterval(200);
    connect(averageTimer, &QTimer::timeout, this, [this] { onTick(); });
    averageTimer->start();

    m_ui->treeProtocol->setItemDelegate(
        new TStageCellDelegate(m_ui->treeProtocol, [this](int c) { return isEditableColumn(c); }));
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

    setUpPlots();
}

StressReviewWindow::~StressReviewWindow()
{
    // A conclusion typed after the last tick would otherwise be lost.
    m_annotations->saveConclusion();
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

TSignal* StressReviewWindow::ecgSignal() const
{
    return m_study->m_ecgFile.get();
}

TResultTrend* StressReviewWindow::trend(const char* name) const
{
    return dynamic_cast<TResultTrend*>(m_study->m_results->find(name));
}

TResultArray* StressReviewWindow::array(const char* name) const
{
    return dynamic_cast<TResultArray*>(m_study->m_results->find(name));
}

TResultArray* StressReviewWindow::stArray(const char* kind) const
{
    return array(QStringLiteral("%1(%2)").arg(kind).arg(m_stLead).toUtf8().constData());
}

QString StressReviewWindow::channelName(int channel) const
{
    TSignal* ecg = ecgSignal();
    if (channel < 0 || channel >= ecg->channelCount())
        return QString();
    return QString::fromUtf8(ecg->channel(channel)->name());
}

QString StressReviewWindow::phaseName(int phase) const
{
    return phase >= 0 && phase < 3 ? m_phaseNames[phase] : QString();
}

void StressReviewWindow::loadSettings()
{
    QSettings settings;
    m_display->loadSettings(settings, QString::fromLatin1(kGroup));
    const QString lead = settings.value(QStringLiteral("ReviewWindow/STLeadName"), "V5").toString();
    m_stLead = TLeadLayout::channelOf(m_display->channels(), lead, 0);
    m_workloadUnits
        = settings.value(QStringLiteral("Config/ErgometerWorkloadUnits")).toString() == "watts"
        ? "watts"
        : "kgm/min";
}

void StressReviewWindow::saveSettings()
{
    QSettings settings;
    m_display->saveSettings(settings, QString::fromLatin1(kGroup));
    m_annotations->saveSettings(settings, QString::fromLatin1(kGroup));
    settings.setValue(QStringLiteral("ReviewWindow/STLeadName"), channelName(m_stLead));
}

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
    m_stData = std::make_unique<TTrendPlotData>(
        trend(QStringLiteral("STLevelTrend(%1)").arg(m_stLead).toUtf8().constData()));
    setUpPlot(
        m_ui->graphicST, m_stData.get(), 1, tr("ST [%1]").arg(channelName(m_stLead)), Qt::darkRed);
    m_ui->graphicST->setYRange(-0.5, 0.5);
    m_ui->graphicST->setYFormat(QStringLiteral("%+.1f"));
    m_metsData = std::make_unique<TTrendPlotData>(trend("METSTrend"));
    setUpPlot(m_ui->graphicMETS, m_metsData.get(), 1, tr("METS"), Qt::darkBlue);
    m_ui->graphicMETS->autoRange(false, true);
    m_ui->graphicMETS->setXAxisVisible(true);
}

void StressReviewWindow::moveTo(double t)
{
    QSignalBrowseDisplay* browser = m_ui->ecgDisplay1;
    TSignal* shown = m_filters->output();
    // A recording shorter than a page starts at 0, never before it.
    const double max
        = std::max(0.0, (shown ? shown->duration() : 0.0) - browser->visibleDuration());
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
    m_averageDirty = m_display->display(0)->isAverageBeatVisible();
    updateStageLabels();
    moveTo(m_ui->ecgDisplay1->startTime());
}

void StressReviewWindow::onTick()
{
    if (!m_averageDirty)
        return;
    updateAverageBeat();
    m_ui->ecgDisplay1->refresh();
    m_averageDirty = false;
}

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
        if (beat.startTime >= end)
            break;
        if (beat.valid)
            m_averageBeat->addBeat(beat);
    } while (beats->getNext(beat.index, beat));
}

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

void StressReviewWindow::applyFilters()
{
    m_filters->build(m_ui->btnFilterNotch->isChecked(), m_ui->btnFilterLowpass->isChecked(),
        m_ui->btnFilterBaseline->isChecked());
    m_averageBeat->setSignal(m_filters->output());
    buildReferenceBeat();
    m_averageDirty = true;
    m_ui->ecgDisplay1->setSignal(m_filters->output());
}

void StressReviewWindow::updateStageLabels()
{
    const double t = m_ui->ecgDisplay1->startTime();
    const int i = m_protocol->stageAt(t);
    if (i < 0)
        return;
    const TStage& stage = m_protocol->stage(i);
    const int now = static_cast<int>(t);
    m_ui->lblTotalElapsedTime->setText(minutesSeconds("%2d:%2.2d ", now) + tr("total"));
    m_ui->lblStageElapsedTime->setText(minutesSeconds(
        "%2d:%2.2d", static_cast<int>(t - static_cast<int>(m_protocol->stageStartTime(i)))));
    m_ui->lblStageTime->setText(
        minutesSeconds("/ %2d:%2.2d ", static_cast<int>(stage.duration())) + tr("stage"));

    QString load;
    switch (m_load) {
    case Load::Treadmill:
        load = QString::asprintf("%.1f %s / %.0f %s", stage.value("speed", "km/h"), "km/h",
            stage.value("incline", "%"), "%");
        break;
    case Load::Workload:
        load = QString::asprintf(
            "%.1f %s", stage.value("workload", m_workloadUnits), m_workloadUnits.c_str());
        break;
    case Load::Dose:
        load = tr("Dose %1").arg(stage.value("dose", ""));
        break;
    case Load::None:
        break;
    }
    m_ui->lblStageInfo->setText(
        QStringLiteral("<b>%1</b> || %2<br/>%3")
            .arg(QString::fromStdString(m_protocol->m_name), phaseName(stage.phase()), load));

    TBeat beat;
    TBeatList* beats = m_study->m_beatFile.get();
    if (beats == nullptr || !beats->findFirstAfter(t, beat)) {
        m_ui->lblHR->setText(QStringLiteral("---"));
        m_ui->lblHRInfo->setText(QStringLiteral("---"));
        return;
    }
    const double rr = beat.globalValue(2);
    if (!(rr > 0.0))
        return;
    const int hr = static_cast<int>(60.0 / rr);
    if (hr <= 0)
        return;
    const int max = std::atoi(m_study->property("patient/trainingZoneMax"));
    const int sub = std::atoi(m_study->property("patient/trainingZoneSubMax"));
    m_ui->lblHR->setText(QString::number(hr));
    m_ui->lblHRInfo->setText(tr("%1% max %2<br/>%3% sub %4")
                                 .arg(max != 0 ? hr * 100 / max : 0)
                                 .arg(max)
                                 .arg(sub != 0 ? hr * 100 / sub : 0)
                                 .arg(sub));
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
    m_ui->ecgDisplay1->setGain(5.0);
}

void StressReviewWindow::on_btnAmp10_clicked()
{
    m_ui->ecgDisplay1->setGain(10.0);
}

void StressReviewWindow::on_btnAmp20_clicked()
{
    m_ui->ecgDisplay1->setGain(20.0);
}

void StressReviewWindow::on_btnSpeed12_clicked()
{
    m_ui->ecgDisplay1->setSpeed(12.5);
}

void StressReviewWindow::on_btnSpeed25_clicked()
{
    m_ui->ecgDisplay1->setSpeed(25.0);
}

void StressReviewWindow::on_btnSpeed50_clicked()
{
    m_ui->ecgDisplay1->setSpeed(50.0);
}

void StressReviewWindow::setHexaxialOrder(bool on)
{
    m_display->setHexaxialOrder(on);
}

void StressReviewWindow::on_ecgDisplay1_customContextMenuRequested(const QPoint& pos)
{
    m_display->popup(0, pos);
}

QMenu* StressReviewWindow::showStLeadMenu()
{
    if (m_stLeadMenu == nullptr) {
        m_stLeadMenu = new QMenu(this);
        m_stLeadMenu->setTitle(tr("ST lead"));
    }
    m_stLeadMenu->clear();
    TSignal* ecg = ecgSignal();
    for (int c = 0; c < ecg->channelCount(); ++c) {
        QAction* lead = m_stLeadMenu->addAction(channelName(c));
        lead->setData(c);
        lead->setCheckable(true);
        lead->setChecked(c == m_stLead);
        connect(lead, &QAction::triggered, this, [this, c] { setStLead(c); });
    }
    return m_stLeadMenu;
}

void StressReviewWindow::on_graphicST_customContextMenuRequested(const QPoint& pos)
{
    showStLeadMenu()->popup(m_ui->graphicST->mapToGlobal(pos));
}

void StressReviewWindow::setStLead(int channel)
{
    if (channel < 0 || channel >= ecgSignal()->channelCount() || channel >= TResultSet::stLeadCount)
        return;
    m_stLead = channel;
    m_stData = std::make_unique<TTrendPlotData>(
        trend(QStringLiteral("STLevelTrend(%1)").arg(channel).toUtf8().constData()));
    m_ui->graphicST->setData(m_stData.get());
    m_ui->graphicST->setTitle(tr("ST [%1]").arg(channelName(channel)));
    m_ui->graphicST->refresh();
    updateStTable();
}

void StressReviewWindow::on_btnStudyData_clicked()
{
    m_annotations->saveConclusion(); // the dialog's record carries the conclusion
    TStudyInfo info = studyStorage->getStudyInfo(m_study);
    const std::string weight = info.weight;
    StudyDialog dialog(this, info);
    if (dialog.exec() != QDialog::Accepted)
        return;
    info = dialog.studyInfo();
    studyStorage->setStudyInfo(m_study, info);
    if (m_protocol->type() == TProtocol::Ergometer && info.weight != weight)
        recomputeMets();
    try {
        studyStorage->saveStudy(m_study);
    } catch (const std::exception& e) {
        // The edits stay in memory; the main window saves again at the close.
        QMessageBox::warning(this, tr("Warning"),
            tr("The study could not be saved: %1").arg(QString::fromUtf8(e.what())));
    }
}

void StressReviewWindow::on_btnReport_clicked()
{
    m_annotations->saveConclusion(); // the report prints the conclusion as typed
    ReportDialog dialog(this, m_study);
    dialog.setFilters(m_filters->mainsOn(), m_filters->lowPassOn(), m_filters->baselineOn());
    dialog.setSpeed(m_ui->ecgDisplay1->speed());
    dialog.setAmplitude(m_ui->ecgDisplay1->gain());
    dialog.setHexaxialOrder(m_display->hexaxialOrder());
    dialog.setSTLead(channelName(m_stLead));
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

int StressReviewWindow::columnCount() const
{
    switch (m_load) {
    case Load::Treadmill:
        return 10;
    case Load::Workload:
    case Load::Dose:
        return 9;
    case Load::None:
        break;
    }
    return 8;
}

bool StressReviewWindow::isEditableColumn(int column) const
{
    const int n = columnCount();
    return column >= 2 && column < n && column != n - 3;
}

QString StressReviewWindow::loadText(int stage, int column) const
{
    const TStage& s = m_protocol->stage(stage);
    switch (m_load) {
    case Load::Treadmill:
        return column == 2 ? QString::asprintf("%.1f %s", s.value("speed", "km/h"), "km/h")
                           : QString::asprintf("%.1f %s", s.value("incline", "%"), "%");
    case Load::Workload:
        return QString::asprintf(
            "%.1f %s", s.value("workload", m_workloadUnits), m_workloadUnits.c_str());
    case Load::Dose:
        return QString::asprintf("%.0f", s.value("dose", ""));
    case Load::None:
        break;
    }
    return QString();
}

QString StressReviewWindow::cellText(int stage, int column) const
{
    const int n = columnCount();
    const TStage& s = m_protocol->stage(stage);
    if (column == 0) {
        // Counted per phase: Rest 1, Exercise 1, Exercise 2, ..., Recovery 1.
        int counter = 0;
        for (int k = 0; k <= stage; ++k)
            counter += m_protocol->stage(k).phase() == s.phase() ? 1 : 0;
        return QStringLiteral("%1 %2").arg(phaseName(s.phase())).arg(counter);
    }
    if (column == 1)
        return minutesSeconds("%02d:%02d", static_cast<int>(s.duration()));
    if (column >= 2 && column < n - 6)
        return loadText(stage, column);
    if (column == n - 6) {
        const double mets = array("METSPerStage")->at(stage);
        return mets > 0.0 ? QString::asprintf("%.1f", mets) : QString();
    }
    if (column == n - 5)
        return QString::number(static_cast<int>(array("BPMPerStage")->at(stage)));
    if (column == n - 4)
        return QStringLiteral("%1/%2")
            .arg(static_cast<int>(array("sysBPPerStage")->at(stage)))
            .arg(static_cast<int>(array("diaBPPerStage")->at(stage)));
    if (column == n - 3)
        return QString::number(static_cast<int>(array("DPPerStage")->at(stage)));
    if (column == n - 2)
        return QString::asprintf("%.1f mm", 10.0 * stArray("STLevelPerStage")->at(stage));
    if (column == n - 1)
        return QString::asprintf("%.1f mm/s", 10.0 * stArray("STSlopePerStage")->at(stage));
    return QString();
}

void StressReviewWindow::updateStageTable()
{
    QTreeWidget* tree = m_ui->treeProtocol;
    const int n = columnCount();
    QStringList headers { tr("Stage"), tr("Duration") };
    if (m_load == Load::Treadmill)
        headers << tr("Speed") << tr("Incline");
    else if (m_load == Load::Workload)
        headers << tr("Workload");
    else if (m_load == Load::Dose)
        headers << tr("Dose");
    headers << tr("METS") << tr("HR") << tr("SBP/DBP") << tr("DP") << tr("ST") << tr("∆ST");

    const QSignalBlocker blocker(tree);
    tree->setColumnCount(n);
    tree->setHeaderLabels(headers);
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < m_protocol->stageCount(); ++i) {
        auto* row = new QTreeWidgetItem;
        for (int c = 0; c < n - 2; ++c)
            row->setText(c, cellText(i, c));
        rows << row;
    }
    tree->clear();
    tree->addTopLevelItems(rows);
    updateStTable();
    for (int c = 0; c < n; ++c)
        tree->resizeColumnToContents(c);
}

void StressReviewWindow::updateStTable()
{
    QTreeWidget* tree = m_ui->treeProtocol;
    const int n = columnCount();
    const QSignalBlocker blocker(tree);
    const QString lead = channelName(m_stLead);
    tree->headerItem()->setText(n - 2, tr("ST [%1]").arg(lead));
    tree->headerItem()->setText(n - 1, tr("∆ST [%1]").arg(lead));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        tree->topLevelItem(i)->setText(n - 2, cellText(i, n - 2));
        tree->topLevelItem(i)->setText(n - 1, cellText(i, n - 1));
    }
}

void StressReviewWindow::on_treeProtocol_itemDoubleClicked(QTreeWidgetItem* item, int column)
{
    if (isEditableColumn(column))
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
    m_ui->ecgDisplay1->setStartTime(start);
}

void StressReviewWindow::on_treeProtocol_itemChanged(QTreeWidgetItem* item, int column)
{
    QTreeWidget* tree = m_ui->treeProtocol;
    const int i = tree->indexOfTopLevelItem(item);
    if (i < 0 || i >= m_protocol->stageCount())
        return;
    const QSignalBlocker blocker(tree);
    // Whatever is refused, or lands in a cell that is not for editing, shows
    // the stored value again.
    if (!isEditableColumn(column) || !applyEdit(i, column, item->text(column)))
        item->setText(column, cellText(i, column));
}

bool StressReviewWindow::applyEdit(int i, int column, const QString& text)
{
    QTreeWidgetItem* row = m_ui->treeProtocol->topLevelItem(i);
    TStage& stage = m_protocol->stage(i);
    const int n = columnCount();
    double v = 0.0;

    if (column == 2 && m_load == Load::Workload) {
        const QString unit = QString::fromStdString(m_workloadUnits);
        if (!TStageResults::parseNumber(text, unit, &v)
            || !TStageResults::isValidWorkload(convertFromUnit("workload", v, m_workloadUnits)))
            return false;
        stage.setValue("workload", v, m_workloadUnits);
        row->setText(column, QString::asprintf("%.1f %s", v, m_workloadUnits.c_str()));
        recomputeMets();
        return true;
    }
    if (column == 2 && m_load == Load::Treadmill) {
        if (!TStageResults::parseNumber(text, QStringLiteral("km/h"), &v)
            || !TStageResults::isValidSpeed(v))
            return false;
        stage.setValue("speed", v, "km/h");
        row->setText(column, QString::asprintf("%.1f %s", v, "km/h"));
        recomputeMets();
        return true;
    }
    if (column == 2 && m_load == Load::Dose) {
        if (!TStageResults::parseNumber(text, QString(), &v) || !TStageResults::isValidDose(v))
            return false;
        stage.setValue("dose", v, "");
        row->setText(column, QString::asprintf("%.0f", v));
        return true;
    }
    if (column == 3 && m_load == Load::Treadmill) {
        if (!TStageResults::parseNumber(text, QStringLiteral("%"), &v)
            || !TStageResults::isValidIncline(v))
            return false;
        stage.setValue("incline", v, "%");
        row->setText(column, QString::asprintf("%.1f %s", v, "%"));
        recomputeMets();
        return true;
    }
    if (column == n - 1 || column == n - 2) {
        const bool slope = column == n - 1;
        const QString unit = slope ? QStringLiteral("mm/s") : QStringLiteral("mm");
        if (!TStageResults::parseNumber(text, unit, &v) || !TStageResults::isValidStMm(v))
            return false;
        stArray(slope ? "STSlopePerStage" : "STLevelPerStage")->set(i, v / 10.0);
        row->setText(column, QString::asprintf(slope ? "%.1f mm/s" : "%.1f mm", v));
        return true;
    }
    // The double product (n - 3) follows from HR and SBP and is not edited.
    TResultArray* bpm = array("BPMPerStage");
    TResultArray* sys = array("sysBPPerStage");
    TResultArray* dia = array("diaBPPerStage");
    TResultArray* dp = array("DPPerStage");
    if (column == n - 4) {
        int systolic = 0;
        int diastolic = 0;
        if (!TStageResults::parsePressure(text, &systolic, &diastolic)
            || !TStageResults::isValidPressure(systolic, diastolic))
            return false;
        sys->set(i, systolic);
        dia->set(i, diastolic);
        row->setText(column, QStringLiteral("%1/%2").arg(systolic).arg(diastolic));
        const int product = static_cast<int>(bpm->at(i)) * systolic;
        dp->set(i, product);
        row->setText(n - 3, QString::number(product));
        updateBpTrendPoint(i, systolic, diastolic);
        refreshPlot(m_ui->graphicBP);
        updateDpTrendPoint(i, product);
        refreshPlot(m_ui->graphicDP);
        updateMaxima(Maxima::Pressure);
        return true;
    }
    if (column == n - 5) {
        // Checked as a double first: a long row of digits does not fit an int.
        if (!TStageResults::parseNumber(text, QStringLiteral("bpm"), &v)
            || !(v >= 0.0 && v < 1000.0) || !TStageResults::isValidHeartRate(static_cast<int>(v)))
            return false;
        const int hr = static_cast<int>(v);
        bpm->set(i, hr);
        row->setText(column, QString::number(hr));
        const int systolic = static_cast<int>(sys->at(i));
        if (systolic > 0) {
            const int product = systolic * hr;
            dp->set(i, product);
            row->setText(n - 3, QString::number(product));
            updateDpTrendPoint(i, product);
            refreshPlot(m_ui->graphicDP);
        }
        updateMaxima(Maxima::HeartRate);
        return true;
    }
    if (column == n - 6) {
        if (!TStageResults::parseNumber(text, QString(), &v) || !TStageResults::isValidMets(v))
            return false;
        array("METSPerStage")->set(i, v);
        row->setText(column, QString::asprintf("%.1f", v));
        rebuildMetsTrend();
        updateMaxima(Maxima::Mets);
        return true;
    }
    return false;
}

void StressReviewWindow::updateMaxima(Maxima which)
{
    TResultSet& r = *m_study->m_results;
    if (which == Maxima::HeartRate)
        r.m_maxBPM->m_value = array("BPMPerStage")->maxValue();
    if (which == Maxima::Pressure) {
        r.m_maxSysBP->m_value = array("sysBPPerStage")->maxValue();
        r.m_maxDiaBP->m_value = array("diaBPPerStage")->maxValue();
    }
    if (which == Maxima::HeartRate || which == Maxima::Pressure)
        r.m_maxDP->m_value = array("DPPerStage")->maxValue();
    if (which == Maxima::Mets) {
        r.m_maxMETS->m_value = array("METSPerStage")->maxValue();
        r.m_maxVO2->m_value = r.m_maxMETS->m_value * 3.5;
    }
}

void StressReviewWindow::refreshPlot(QPlotGraphic* plot)
{
    plot->refresh();
}

double StressReviewWindow::computeMets(int stage) const
{
    return TStageResults::computeMets(
        *m_protocol, stage, std::atof(m_study->property("patient/weight")));
}

void StressReviewWindow::recomputeMets()
{
    TResultArray* mets = array("METSPerStage");
    QTreeWidget* tree = m_ui->treeProtocol;
    const QSignalBlocker blocker(tree);
    const int n = columnCount();
    for (int i = 0; i < m_protocol->stageCount(); ++i) {
        const double m = computeMets(i);
        mets->set(i, m);
        if (QTreeWidgetItem* row = tree->topLevelItem(i))
            row->setText(n - 6, QString::asprintf("%.1f", m));
    }
    updateMaxima(Maxima::Mets);
    rebuildMetsTrend();
}

void StressReviewWindow::rebuildMetsTrend()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TStageResults::rebuildMetsTrend(*m_protocol, *array("METSPerStage"), trend("METSTrend"));
    m_ui->graphicMETS->autoRange(false, true);
    m_ui->graphicMETS->refresh();
    QApplication::restoreOverrideCursor();
}

void StressReviewWindow::updateBpTrendPoint(int stage, int systolic, int diastolic)
{
    TStageResults::setStagePoint(
        *m_protocol, stage, trend("sysBPTrend"), systolic, trend("diaBPTrend"), diastolic);
}

void StressReviewWindow::updateDpTrendPoint(int stage, int dp)
{
    TStageResults::setStagePoint(*m_protocol, stage, trend("DPTrend"), dp);
}
