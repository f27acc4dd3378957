// Placeholder so the engine library builds before its classes land.
namespace lumra_engine_placeholder {}
