// The in-window menu: a fixed tree of numbered items shown one level at a time, moved through with the
// cursor keys and chosen with RETURN. Choosing an item publishes its number (gMenuActionId, hotkeys.h);
// the items marked "menu" act in menuHandleAction, all others in the hotkey pass, which tests the number
// beside its key. The model (tree, navigation, item lines) is GL-free; menu_panel_gl.cpp draws it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HostKeyState;

struct MenuNode {
  MenuNode* parent = nullptr;
  uint32_t id = 0;
  std::vector<MenuNode*> children;  // display order; empty for a leaf
};

extern MenuNode gMenuRoot;         // id 1
extern MenuNode* gMenuCurrent;     // the level shown
extern uint64_t gMenuSelectedIndex;  // the highlighted child of gMenuCurrent

MenuNode* menuNodeAddChild(MenuNode* parent, uint32_t id);
// Builds the tree under gMenuRoot (once; a second call rebuilds it) and shows the root.
void buildMenuTree();
// Frees every node below the node, depth first; the static root itself stays.
void freeMenuTree(MenuNode* node);

// Navigation; each returns the id of the newly highlighted child (0 when the level is empty).
uint32_t menuSelectNext();
uint32_t menuSelectPrevious();
uint32_t menuSelectFirst();
uint32_t menuSelectLast();
// Up one level, the highlight on the entry that led into the level left; 0 at the root (index 0).
uint32_t menuGoUp();
// The highlighted child: entered when it has children; its id is published and returned.
uint32_t menuEnterSelected();

// The title of a level ("MAIN MENU" ...); empty for an id that is no level.
const char* menuLevelTitle(uint32_t id);

// One line of the panel, from the program's current state.
struct MenuLine {
  std::string label;
  std::string suffix;       // drawn after the label in small print, or empty
  int colourClass = 0;      // 0 neutral (yellow), 1 normal state (green), 2 changed state (orange)
  bool greyed = false;      // drawn at half alpha; RETURN still publishes the id
  bool asWritten = false;   // drawn as written (levels and a few entries); others upper-cased
};
// atRoot: the line is shown on the root level (item 2 then reads "RESUME", else "BACK").
MenuLine menuDescribeItem(uint32_t id, bool atRoot);
// The line colours: class colour and the highlight bar's dim colour (RGB).
void menuClassColour(int colourClass, float rgb[3]);
void menuClassDimColour(int colourClass, float rgb[3]);

// Where the panel of a level of n lines goes in a window H pixels high: r = 0.05 H is the row pitch,
// the rows are centred on y0 + i r about the window's middle, the title row at y0 - r. The background
// runs from the title row's centre down by n + 1 rows; the build line stands below it.
struct MenuPanelLayout {
  float rowPitch;
  float firstRowY;  // y0, the centre of the first line
  float titleY;
  float backgroundTop, backgroundHeight;
  float buildY;      // the centre of the build line (its text r / 3 high)
};
MenuPanelLayout menuPanelLayout(float height, size_t lines);

// The actions of the items that act in the menu itself (others are left to the hotkey pass).
void menuHandleAction(uint32_t id);
// The keys while the menu is open (after the panel is drawn): DOWN, UP, HOME, END, RETURN (enter, then
// the handler), then BACKSPACE or a published id 2 (up; closes the menu at the root).
void menuHandleKeys(HostKeyState* keys);

// The keyword prompt's completion (the text input field's owner): the edited keywords become
// PSID_FILTER_KEYWORDS and the playlist is built again.
void menuApplyKeywords(const char* keywords);
