// Owners of the handles the window makes: each gives its handle back to the
// system when it goes.
#pragma once

// The other Windows headers need windows.h first.
#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <type_traits>

struct TDeleteObject {
  void operator()(HGDIOBJ Object) const { DeleteObject(Object); }
};
struct TDeleteDC {
  void operator()(HDC Context) const { DeleteDC(Context); }
};
struct TDestroyMenu {
  void operator()(HMENU Menu) const { DestroyMenu(Menu); }
};
struct TDestroyImageList {
  void operator()(HIMAGELIST List) const { ImageList_Destroy(List); }
};
struct TDestroyAccelerators {
  void operator()(HACCEL Table) const { DestroyAcceleratorTable(Table); }
};

template <typename Handle, typename Deleter>
using TOwned = std::unique_ptr<std::remove_pointer_t<Handle>, Deleter>;
