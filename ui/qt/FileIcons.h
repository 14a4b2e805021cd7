// The list's file pictures, one per kind, drawn here so that they look the
// same on every desktop, themed or not.
#pragma once

#include <QIcon>

#include "ui/core/FileList.h"

QIcon FileIcon(TFileKind kind);
