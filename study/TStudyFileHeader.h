#pragma once

#include <QByteArray>

#include <memory>
#include <string>

class TEcgFile;
class TStudy;
struct TStudyInfo;

// The study's side of its sample file: what the header says of the study and
// how a new file is shaped from the study record.

// "VXECG1" and the header JSON of the study and its sample file. The
// informational study and patient texts are shortened, longest first, until
// the header fits with its terminating zero; "ecg" is never touched.
QByteArray ecgFileHeader(const TStudy& study);

// The sample file of a new study, sized and named from the record.
std::unique_ptr<TEcgFile> createEcgFile(const std::string& path, const TStudyInfo& info);
