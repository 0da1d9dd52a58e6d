#pragma once
// Window messages as the program binds them: Windows message numbers,
// virtual-key codes and the record a handler gets.
#include <cstdint>

#include "platform/gdi/Types.h"

class TWindow;

enum : unsigned {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_ERASEBKGND = 0x0014,
    WM_CTLCOLOR = 0x0019,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_TIMER = 0x0113,
    WM_HSCROLL = 0x0114,
    WM_VSCROLL = 0x0115,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MDIACTIVATE = 0x0222,
    WM_QUERYNEWPALETTE = 0x030F,
    WM_PALETTECHANGED = 0x0311,
    WM_USER = 0x0400,
};

// WM_CTLCOLOR: what is being coloured.
enum : unsigned {
    CTLCOLOR_MSGBOX = 0, CTLCOLOR_EDIT = 1, CTLCOLOR_LISTBOX = 2, CTLCOLOR_BTN = 3, CTLCOLOR_DLG = 4,
    CTLCOLOR_SCROLLBAR = 5, CTLCOLOR_STATIC = 6
};
class TDC;
class TBrush;
// The record of a WM_CTLCOLOR message: the handler sets the drawing
// context's text colour and background mode and answers with the brush of
// the background (null: the framework's colours).
struct TCtlColorRequest {
    TDC* dc = nullptr;
    TWindow* child = nullptr;  // the control's window object; null for the dialog or an unbound control
    unsigned ctlType = CTLCOLOR_DLG;
    const TBrush* brush = nullptr;
};

// Key and button state flags of mouse messages.
enum : unsigned { MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008, MK_MBUTTON = 0x0010 };

// WM_SIZE kinds.
enum : unsigned { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };

// Virtual-key codes.
enum : unsigned {
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
    VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
    VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
    VK_INSERT = 0x2D, VK_DELETE = 0x2E,
    VK_NUMPAD0 = 0x60, VK_NUMPAD1, VK_NUMPAD2, VK_NUMPAD3, VK_NUMPAD4, VK_NUMPAD5, VK_NUMPAD6, VK_NUMPAD7,
    VK_NUMPAD8, VK_NUMPAD9, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F,
    VK_F1 = 0x70, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12,
    VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0,
};

// One message as handlers and the application's pre-filter see it.
struct TMsg {
    TWindow* hwnd = nullptr;  // the window it is for (null: none of ours)
    unsigned message = 0;
    unsigned keyFlags = 0;    // MK_* for mouse messages
    TPoint point;             // client coordinates for mouse messages
    TPoint screenPoint;       // screen coordinates for mouse messages
    unsigned key = 0;         // virtual-key code for key messages
    unsigned repeatCount = 1;
    unsigned flags = 0;
    unsigned id = 0;          // timer id; command id
    unsigned notifyCode = 0;  // command notification code
    unsigned sizeType = 0;    // WM_SIZE kind
    TSize size;               // WM_SIZE client size
    TWindow* other = nullptr;  // WM_MDIACTIVATE: the window deactivated; WM_PALETTECHANGED: the changer
    long result = 0;           // what a handler answers (WM_QUERYNEWPALETTE, notifications)
    void* data = nullptr;      // a notification's record
};

// Maps a Qt key (Qt::Key plus keypad modifier) to its virtual-key code; 0 when none.
unsigned QtKeyToVirtualKey(int qtKey, bool keypad);
