#pragma once

#include <string>
#include <vector>

struct TRiskFactor
{
    std::string name;
    bool status = false;
    std::string comment;
};

// Flat record of one study and its patient. Texts are UTF-8; patient numbers
// (age, weight, ...) stay text, empty when not entered.
struct TStudyInfo
{
    int id = 0;
    std::string baseFilename;
    std::string status;
    std::string studyType;
    std::string studyDateTime; // "yyyyMMddHHmmss"
    std::string recordingDateTime; // "yyyyMMddHHmmss"
    std::string institutionName;
    std::string technicianName;
    std::string doctorName;
    std::string referringDoctorName;
    std::string treatment;
    std::string indication;
    std::string comments;
    std::string conclusion;
    std::string protocolName;

    // Read only by study creation, to size and describe the sample file.
    std::string sampleFormat;
    int samplingRate = 0;
    int channelCount = 0;
    std::string channelNames; // joined with ",", no blanks
    int resolution = 0;
    double gain = 0.0; // samples span -gain to +gain

    std::string firstName;
    std::string lastName;
    std::string sex;
    std::string birthDate; // "yyyyMMdd"
    std::string personIdType;
    std::string personIdNumber;
    std::string animalSpecies;
    std::string animalBreed;
    std::string medicalGroupName;
    std::string medicalGroupNumber;
    std::string medicalHistoryNumber;
    std::string address;
    std::string city;
    std::string state;
    std::string country;
    std::string phoneNumber;
    std::string age;
    std::string weight;
    std::string height;
    std::string trainingZoneMax;
    std::string trainingZoneSubMax;

    std::vector<TRiskFactor> riskFactors;
};
