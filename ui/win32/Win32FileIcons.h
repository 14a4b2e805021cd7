// The list's file pictures, one per kind, drawn here as the Qt view draws
// them, so that a file never looks like a folder.
#pragma once

#include "ui/win32/Win32Handles.h"

// An image list of `Side`-pixel pictures whose index is the TFileKind's value.
TOwned<HIMAGELIST, TDestroyImageList> MakeFileImages(int Side);
