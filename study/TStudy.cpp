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
    m_beatFile.reset();
    m_ecgFile.reset();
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
    m_properties[key] = value ? value : "";
}

void TStudy::setProperty(const std::string& key, const std::string& value)
{
    m_properties[key] = value;
}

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
