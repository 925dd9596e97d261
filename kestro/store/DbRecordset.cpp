#include "kestro/store/DbRecordset.h"

namespace store {

namespace {
// A thread's list, freed when the thread ends with no recordset left open (one that outlives its
// thread's storage keeps the list).
struct ThreadRecordsets {
    std::vector<Recordset*>* list = new std::vector<Recordset*>;
    ~ThreadRecordsets() {
        if (list->empty()) delete list;
    }
};
}  // namespace

// Each thread has its own: its connections are its own, so a write releases only the cursors of
// the thread that writes; another thread's statements are never touched.
std::vector<Recordset*>& OpenRecordsets() {
    thread_local ThreadRecordsets recordsets;
    return *recordsets.list;
}

void ReleaseAllCursors() {
    for (Recordset* rs : OpenRecordsets()) rs->ReleaseCursor();
}

}  // namespace store
