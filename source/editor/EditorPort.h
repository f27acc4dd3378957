#pragma once
// What the editor's own controls may ask of the editor window that holds
// them: the engine it edits, its shared images and the controls beside them.
// A control finds the port through its listener; with another listener (a
// test's, say) it has none and stays inert.
class CBitmap;
class CControl;
class CControlListener;
class LumraSorak;

class EditorPort {
public:
    virtual LumraSorak* Engine() const = 0;
    virtual CBitmap* Bitmap(long id) const = 0;
    // The control placed under an editor tag, or null.
    virtual const CControl* ControlAt(long tag) const = 0;
    // True once the window is built (and until it closes).
    virtual bool IsOpen() const = 0;

    static EditorPort* Of(CControlListener* listener);

protected:
    ~EditorPort() = default;
};
