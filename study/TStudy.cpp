/*
 * Keeps one study in memory and copies it for saving. Results and events exist from construction
 * on, while the protocol, echo scores and recording files stay null until set from outside. The
 * snapshot owns its own copies, so later changes to this study do not reach it.
 */
#include "TStudy.h"

#include "TBeatFile.h"
#include "TEcgFile.h"

namespace {
const char* const kNoDateTime = "00000000000000";
}

TStudy::TStudy()
    : m_results(std::make_unique<TResultSet>())
    , m_events(std::make_unique<TEventList>())
    , m_studyDateTime(kNoDateTime)
    , m_recordingDateTime(kNoDateTime)
{
}

TStudy::~TStudy()
{
    // This runs before the members are destroyed, so both files are gone before the results,
    // events and protocol.
    m_beatFile.reset();
    m_ecgFile.reset();
}

std::unique_ptr<TStudy> TStudy::snapshot() const
{
    auto copy = std::make_unique<TStudy>();
    copy->m_id = m_id;
    copy->m_properties = m_properties;
    copy->m_riskFactors = m_riskFactors;
    copy->m_studyDateTime = m_studyDateTime;
    copy->m_recordingDateTime = m_recordingDateTime;
    // Fills the objects the new study's constructor made, so its registry pointers remain valid.
    copy->m_results->copyValuesFrom(*m_results);
    for (int i = 0; i < m_events->count(); ++i)
        *copy->m_events->add() = *m_events->at(i);
    if (m_echoScoring)
        copy->m_echoScoring = std::make_unique<TEchoScoring>(*m_echoScoring);
    // The document holds only a staged protocol.
    if (m_protocol && m_protocol->isStaged())
        copy->m_protocol = std::make_unique<TProtocol>(static_cast<const TProtocol&>(*m_protocol));
    return copy;
}

const char* TStudy::property(const char* key) const
{
    if (!key)
        return "";
    auto it = m_properties.find(key);
    return it == m_properties.end() ? "" : it->second.c_str();
}

void TStudy::putProperty(const char* key, const char* value)
{
    if (!key)
        return;
    // A null value is stored as an empty text, which property returns for an absent key as well.
    m_properties[key] = value ? value : "";
}

void TStudy::setProperty(const std::string& key, const std::string& value)
{
    m_properties[key] = value;
}

// False means an absent name or a status of false.
bool TStudy::riskFactor(const std::string& name, std::string& comment) const
{
    auto it = m_riskFactors.find(name);
    if (it == m_riskFactors.end())
        return false;
    comment = it->second.second;
    return it->second.first;
}

std::vector<std::string> TStudy::riskFactorNames() const
{
    std::vector<std::string> names;
    names.reserve(m_riskFactors.size());
    for (const auto& entry : m_riskFactors)
        names.push_back(entry.first);
    return names;
}

void TStudy::setRiskFactor(const std::string& name, bool status, const char* comment)
{
    m_riskFactors[name] = { status, comment ? comment : "" };
}
