/*
 * Builds an examination for a test, falling back on a local store in a temporary folder.
 */
#include "TTestExam.h"

#include "TAcqDevice.h"
#include "TLocalStudyStorage.h"
#include "TStudyStorage.h"

#include <utility>

TTestExam::TTestExam(std::unique_ptr<TAcqDevice> device, TStudyStorage* store)
    : setup(std::move(device))
    , m_store(store)
{
    if (m_store == nullptr) {
        // The folder is declared before the store, so the store is destroyed first.
        m_ownStore = std::make_unique<TLocalStudyStorage>(m_root.filePath("root"));
        m_store = m_ownStore.get();
    }
}

TTestExam::~TTestExam()
{
    if (TStudy* study = setup.release())
        m_store->closeStudy(study);
}

TStudy* TTestExam::createStudy(TStudyInfo record)
{
    info = std::move(record);
    return setup.createStudy(*m_store, info);
}
