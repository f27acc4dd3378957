#pragma once
// The factory bank install: fills a bank from the compiled factory fillers
// (presetNN.cpp, one function per program) and brings their raw selector
// indices into the 0..1 form the parameters use.
#include "ProgramData.h"

using PresetFiller = void (*)(Program*);

// The filler of factory program `index`, or null when the program has none
// (it then keeps the state it was constructed and given defaults with).
PresetFiller FactoryFiller(int index);

// Fills every program of `pd` that has a filler, in program order, sets the
// version to 130 and then converts the selectors of all 256 programs.
void PresetPrograms(ProgramData* pd);

// Sets the version to 130 and, for an index in 0..255 with a filler, refills
// that program alone. The raw selector indices stay unconverted: the program
// selection that follows converts them.
void PresetOneProgram(ProgramData* pd, int ind);

// The install's conversion of one program: a category, modulation option or
// interpolation type of 1.0 or more is multiplied once by 1/9, 1/4 or 1/3 in
// single precision. Values below 1.0 (and NaN) stay, so a converted program
// is left as it is.
void NormaliseFactorySelectors(Program* program);
