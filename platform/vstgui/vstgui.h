// The GUI kit: everything an editor includes.
#pragma once

#include "vstgui/AEffGUIEditor.h"
#include "vstgui/CBitmap.h"
#include "vstgui/CButtons.h"
#include "vstgui/CControl.h"
#include "vstgui/CDrawContext.h"
#include "vstgui/CFileSelector.h"
#include "vstgui/CKnob.h"
#include "vstgui/COptionMenu.h"
#include "vstgui/CTextEdit.h"
#include "vstgui/CVSTGUITimer.h"
#include "vstgui/CView.h"
#include "vstgui/CVuMeter.h"
#include "vstgui/KitResources.h"
#include "vstgui/KitTypes.h"
