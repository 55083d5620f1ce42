// The VU micro trace entries: one line per micro instruction word, each operand
// with the current contents of the traced unit's register it names.
#include "debug/disasm.h"
#include "debug/disasm_vu_pieces.h"

namespace {

template <int Unit>
disasmVUTableSet buildTables() {
    disasmVUTableSet set{};
    disasmVU::fillLower<Unit>(set);
    disasmVU::fillUpper<Unit>(set);
    return set;
}

template <int Unit>
const char* traceLower(u32 code, u32 pc) {
    disasmTracePrefix(code, pc);
    return disasmVU::tables<Unit>().lower[code >> 25](code, pc);
}

template <int Unit>
const char* traceUpper(u32 code, u32 pc) {
    disasmTracePrefix(code, pc);
    return disasmVU::tables<Unit>().upper[disasmVU::function(code)](code, pc);
}

}  // namespace

const disasmVUTableSet disasmVU0Tables = buildTables<0>();
const disasmVUTableSet disasmVU1Tables = buildTables<1>();

const char* disasmVU0Upper(u32 code, u32 pc) { return traceUpper<0>(code, pc); }
const char* disasmVU0Lower(u32 code, u32 pc) { return traceLower<0>(code, pc); }
const char* disasmVU1Upper(u32 code, u32 pc) { return traceUpper<1>(code, pc); }
const char* disasmVU1Lower(u32 code, u32 pc) { return traceLower<1>(code, pc); }
