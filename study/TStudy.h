#pragma once

#include "TEchoScoring.h"
#include "TEventList.h"
#include "TProtocol.h"
#include "TResultSet.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TEcgFile;
class TBeatFile;

// One open study. Created, registered and destroyed by the study store; the
// windows and the examination engine borrow it. Texts are UTF-8.
class TStudy
{
public:
    TStudy();
    TStudy(const TStudy&) = delete;
    TStudy& operator=(const TStudy&) = delete;
    ~TStudy();

    // Everything the document holds, without the recording's files: what a
    // save writes out while this study goes on changing.
    std::unique_ptr<TStudy> snapshot() const;

    // Valid until that key is next assigned or the study is destroyed; "" when absent.
    const char* property(const char* key) const;
    void putProperty(const char* key, const char* value);
    void setProperty(const std::string& key, const std::string& value);

    // Status of the factor; the comment is copied only when the name is present.
    bool riskFactor(const std::string& name, std::string& comment) const;
    std::vector<std::string> riskFactorNames() const; // ascending byte order
    void setRiskFactor(const std::string& name, bool status, const char* comment);

    const std::string& studyDateTime() const { return m_studyDateTime; }
    const std::string& recordingDateTime() const { return m_recordingDateTime; }
    void setStudyDateTime(const char* value) { m_studyDateTime = value ? value : ""; }
    void setRecordingDateTime(const char* value) { m_recordingDateTime = value ? value : ""; }

    int m_id = 0;
    // The recording's files; the beat file reads the sample file, so it is
    // released first (see the destructor).
    std::unique_ptr<TEcgFile> m_ecgFile;
    std::unique_ptr<TBeatFile> m_beatFile;
    std::unique_ptr<TResultSet> m_results;
    std::unique_ptr<TEventList> m_events;
    std::unique_ptr<TEchoScoring> m_echoScoring; // null unless the document has scores
    std::unique_ptr<TProtocolBase> m_protocol; // null until the recording starts

private:
    std::map<std::string, std::string> m_properties;
    std::map<std::string, std::pair<bool, std::string>> m_riskFactors;
    std::string m_studyDateTime;
    std::string m_recordingDateTime;
};
