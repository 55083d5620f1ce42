// The smallest fixture plug-in: shows that a built .so opens through the
// library wrappers and that a stdcall export is called correctly.
#define KORIM_STDCALL __attribute__((stdcall))

extern "C" {

KORIM_STDCALL int fixtureAdd3(int a, int b, int c) { return a + 10 * b + 100 * c; }

int fixtureCounter = 0;

}
