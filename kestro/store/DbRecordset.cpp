#include "kestro/store/DbRecordset.h"

namespace store {

std::vector<Recordset*>& OpenRecordsets() {
    static auto* list = new std::vector<Recordset*>;  // outlives every recordset
    return *list;
}

void ReleaseAllCursors() {
    for (Recordset* rs : OpenRecordsets()) rs->ReleaseCursor();
}

}  // namespace store
