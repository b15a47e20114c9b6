#include "TStagePrompts.h"

#include <utility>

// The prompts and the stage print come with the blood-pressure dialog; until
// then every entry point does nothing, so the window records without them.

TStagePrompts::TStagePrompts(
    QWidget* window, TStudy* study, TEcgAnalyzer* analyzer, TStagePromptHooks hooks)
    : m_window(window)
    , m_study(study)
    , m_analyzer(analyzer)
    , m_hooks(std::move(hooks))
{
}

TStagePrompts::~TStagePrompts() = default;

void TStagePrompts::recordingStarted() { }

void TStagePrompts::stageTimeLeft(double) { }

void TStagePrompts::leavingStage() { }

void TStagePrompts::stopping() { }

void TStagePrompts::stageClosed() { }

void TStagePrompts::waitForPrints() { }

void TStagePrompts::closePrompts() { }

bool TStagePrompts::isPromptOpen() const
{
    return false;
}

bool TStagePrompts::isPrinting() const
{
    return false;
}
