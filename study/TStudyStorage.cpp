#include "TStudyStorage.h"

TStudyStorage* studyStorage = nullptr;
