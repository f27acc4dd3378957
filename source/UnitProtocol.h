#pragma once
// What the unit and its editor agree on besides the Audio Unit calls: the
// unit's custom properties, and the parameter ids it acts on besides the
// engine's setter (ParamId and ControlTag). The editor reads these without
// seeing the unit's class.
#include "ControlTags.h"
#include "aubase/AudioUnitTypes.h"
#include "model/ParameterTable.h"

// Custom properties of the unit (global scope, element 0).
enum : AudioUnitPropertyID {
    kEngineInstanceProperty = 64000,  // LumraSorak*: the engine, for the editor
    kSelectProgramProperty = 64001,   // SInt32: select a program by index
    // char[sizeof(Program::name)]: a new name for the current program, up to
    // its first zero byte (write only)
    kProgramNameProperty = 64002,
};
