#pragma once
// The product look's icons for menu rows and toolbar buttons, chosen from a label's words or
// an asset's name: pure functions. The views draw an icon by its name (VqkMenuIcon).
#include <QString>

#include <optional>

#include "ui_remote/menu_content.hpp"

namespace ui_remote {

enum class VqkIcon {
  restartCircle,   // circled refresh arrow
  refresh,         // refresh arrow
  keyboard,
  padlock,
  codeSlash,       // code brackets with a slash
  arrowsLeftRight,
  antenna,         // antenna with radio waves
  videoCamera,
  folder,
  chatText,        // speech bubble with text
  phoneDown,       // phone put down
  phone,
  pencil,
  padlockOpen,
  starSlash,
  star,
  clipboard,       // clipboard with a document
  note,            // pen on a square
  reverse,         // two arrows in a square path
  viewfinder,      // camera viewfinder
  trash,
  copy,            // two stacked documents
  desktop,         // desktop computer
  pinFilled,
  pinOutline,
  phonePortrait,
  stackedRects,    // two stacked rectangles
  grid,            // two-by-two grid of squares
  phoneUpRight,    // phone with an up-right arrow
  record,          // small filled circle inside a circle
  cross,
};

// The icon's name for the views ("restartCircle", ...).
QString vqkIconName(VqkIcon icon);
// The icon of the first keyword group whose words the lower-cased label contains.
std::optional<VqkIcon> vqkMenuIconFor(const QString& label);
// 20 for the video camera, 16 for every other.
double vqkMenuIconSize(VqkIcon icon);
// The label text of a row's content: a text's text, the first label among a row's or a
// column's children, a wrapper's child's label; none otherwise.
std::optional<QString> vqkMenuLabelOf(const MenuContent& content);
// The product toolbar's icon for a button asset ("…/pinned.svg" → the filled pin); none for
// an asset not in the table (the asset itself is drawn then).
std::optional<VqkIcon> vqkToolbarIconFor(const QString& assetPath);

}  // namespace ui_remote
