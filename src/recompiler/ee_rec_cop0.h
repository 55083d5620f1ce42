// The EE COP0 translators. Only MFC0 is translated inline; every other COP0
// instruction changes state the rest of its block may depend on (Status and
// the interrupt tests, the TLB and the page tables, pc), so it is an
// interpreter call that ends the block (the COP0 rows of ee_rec_tables.cpp).
#pragma once

// rt's low 64 bits = the COP0 register rd sign-extended; no trace line.
void eeRecMFC0();
