// popup_menu.h - The shared pop-up menu: its items, the cleaning and placement rules, and the
// interface through which any layer opens it (`showPopupMenu`).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morl {

struct MenuItem {
  enum class Kind { Separator, Heading, SubMenu, Action };

  Kind kind = Kind::Action;
  std::string label;     // the heading's text for a heading
  std::string icon;      // optional
  bool checked = false;  // drawn with a dot and a highlighted label, or ticked in a check box
  bool checkBox = false;  // an on/off toggle: a check box shows `checked`
  bool disabled = false;
  bool danger = false;   // drawn as destructive
  std::string shortcut;  // shown as a key label
  std::vector<std::uint32_t> swatches;  // 0xRRGGBB colours previewed after the label
  std::function<void()> run;
  std::vector<MenuItem> items;  // a sub-menu's items

  static MenuItem separator() { return make(Kind::Separator, {}); }
  static MenuItem heading(std::string text) { return make(Kind::Heading, std::move(text)); }
  static MenuItem action(std::string label, std::function<void()> run) {
    MenuItem item = make(Kind::Action, std::move(label));
    item.run = std::move(run);
    return item;
  }
  static MenuItem subMenu(std::string label, std::vector<MenuItem> items) {
    MenuItem item = make(Kind::SubMenu, std::move(label));
    item.items = std::move(items);
    return item;
  }

 private:
  static MenuItem make(Kind kind, std::string label) {
    MenuItem item;
    item.kind = kind;
    item.label = std::move(label);
    return item;
  }
};

/// Drops separators at the start, right after another separator and at the end, in sub-menus
/// too. An empty result means no menu opens.
std::vector<MenuItem> cleanMenuItems(std::vector<MenuItem> items);

struct MenuPoint {
  float x = 0;
  float y = 0;
};

inline constexpr float kMenuMargin = 6;        // a menu ends at least this far inside the window
inline constexpr float kSubMenuWidthGuess = 240;

/// Where a menu of `size` opened at `at` goes: moved left and up as needed so that it ends at
/// least 6 pixels inside a window of `window` size (never past the top-left corner).
MenuPoint placeMenu(MenuPoint at, MenuPoint size, MenuPoint window);

/// A sub-menu opens to the left when its row's right edge plus 240 pixels passes the window's.
inline bool subMenuOpensLeft(float rowRight, float windowWidth) { return rowRight + kSubMenuWidthGuess > windowWidth; }

/// Opens the shared pop-up menu at a window position. Implemented by the window.
class PopupMenus {
 public:
  virtual ~PopupMenus() = default;
  virtual void showPopupMenu(float x, float y, std::vector<MenuItem> items) = 0;
};

}  // namespace morl
