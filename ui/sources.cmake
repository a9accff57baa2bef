target_sources(kvcore PRIVATE ui/GridGeometry.cpp)
target_sources(kvwindow PRIVATE ui/Twips.cpp ui/Toolkit.cpp ui/Contrast.cpp ui/RichText.cpp ui/Lamp.cpp ui/VbTimer.cpp ui/VbCombo.cpp ui/Dialogs.cpp ui/DisplayGrid.cpp ui/GridMembers.cpp ui/GridMembersAccessible.cpp ui/AccessibleTable.cpp ui/EventLoop.cpp
  ui/QtTranslations.cpp ui/Allocator.cpp ui/ChineseFont.cpp)
