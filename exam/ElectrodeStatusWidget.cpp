/*
 * Colours one label per electrode by its contact state. The caller's repeated refresh calls drive
 * it: they create the panel through the caller's pointer, then colour the labels by name and show
 * it. The hide button clears a flag that refresh tests, and nothing here sets it again.
 */
#include "ElectrodeStatusWidget.h"

#include "ui_ElectrodeStatusWidget.h"

namespace {

const char* const kElectrodes[] = { "LL", "LA", "RA", "V1", "V2", "V3", "V4", "V5", "V6" };

} // namespace

ElectrodeStatusWidget::ElectrodeStatusWidget(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::ElectrodeStatusWidget>())
{
    m_ui->setupUi(this);
    m_labels = {
        { "LA", m_ui->lblLA },
        { "LL", m_ui->lblLL },
        { "RA", m_ui->lblRA },
        { "V1", m_ui->lblV1 },
        { "V2", m_ui->lblV2 },
        { "V3", m_ui->lblV3 },
        { "V4", m_ui->lblV4 },
        { "V5", m_ui->lblV5 },
        { "V6", m_ui->lblV6 },
    };
    for (QLabel* label : qAsConst(m_labels))
        label->setStyleSheet("color: green");
}

// Defaulted here because the unique_ptr member needs the complete Ui type, which the header only
// declares.
ElectrodeStatusWidget::~ElectrodeStatusWidget() = default;

void ElectrodeStatusWidget::setElectrodeStatus(const QString& name, bool off)
{
    if (QLabel* label = m_labels.value(name, nullptr))
        label->setStyleSheet(off ? "color: red" : "color: green");
}

void ElectrodeStatusWidget::on_btnHide_clicked()
{
    hide();
    m_showEnabled = false;
}

void ElectrodeStatusWidget::refresh(QWidget* window, ElectrodeStatusWidget*& panel, bool anyOff,
    const std::function<bool(const char*)>& isOff)
{
    if (!anyOff) {
        // Leaves showEnabled alone, so the panel can return at the next lost electrode.
        if (panel != nullptr)
            panel->hide();
        return;
    }
    if (panel == nullptr) {
        panel = new ElectrodeStatusWidget(window);
        // A window 1000 wide and a panel 200 wide give x = 790.
        panel->move(window->width() - panel->width() - 10, 10);
        panel->hide(); // shown from the next tick, even under a window not on screen yet
        return;
    }
    if (!panel->showEnabled())
        return;
    for (const char* electrode : kElectrodes)
        panel->setElectrodeStatus(electrode, isOff(electrode));
    panel->show();
    panel->raise();
}
