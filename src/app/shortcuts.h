#pragma once

#include <array>

namespace veltrane::app {

// The main window's keyboard shortcuts: what the window binds and what the
// About dialog and the README list.
enum class ShortcutAction {
    Record,
    NewDock,
    CloseDock,
    Settings,
    Snapshot,
    OpenFile,
    SaveHistory,
    FullScreen,
    Quit
};

struct Shortcut {
    ShortcutAction action;
    const char* keys;  // QKeySequence's portable text
    const char* description;
};

inline constexpr std::array kShortcuts{
    Shortcut{ShortcutAction::Record, "Space", "Pause or resume recording"},
    Shortcut{ShortcutAction::NewDock, "Ctrl+N", "New dock"},
    Shortcut{ShortcutAction::CloseDock, "Ctrl+W", "Close the dock under the pointer (or the last one)"},
    Shortcut{ShortcutAction::Settings, "Ctrl+,", "Audio settings"},
    Shortcut{ShortcutAction::Snapshot, "Ctrl+Shift+S", "Snapshot of every view's data and image"},
    Shortcut{ShortcutAction::OpenFile, "Ctrl+O", "Open an audio file in place of the live input"},
    Shortcut{ShortcutAction::SaveHistory, "Ctrl+Shift+H", "Save the history as an audio file"},
    Shortcut{ShortcutAction::FullScreen, "F11", "Full screen on or off"},
    Shortcut{ShortcutAction::Quit, "Ctrl+Q", "Quit, saving everything"},
};

}  // namespace veltrane::app
