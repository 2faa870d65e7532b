#!/usr/bin/env bash
# Shows the widgets for today: asks the day widget (medium and large) and the
# shopping widget (large) for their timelines, as the platform's host would,
# from the plan under $MENSARO_HOME (default ~/.local/share/mensaro) with the
# embedded cloud database, renders them to PNG files and prints their text
# renditions. With no plan at all they are empty, and it says how to add one.
#
#   scripts/show-widgets.sh [OUTPUT_DIR]    default: ./widgets-out
#   MENSARO_SCHEME=dark scripts/show-widgets.sh
#   MENSARO_BUILD_DIR=build-asan scripts/show-widgets.sh
set -euo pipefail
out="$(realpath -m "${1:-widgets-out}")"
cd "$(dirname "$0")/.."
build="${MENSARO_BUILD_DIR:-build}"
host="$build/apps/widget_host/widget-host"
mealplan="$build/apps/mealplan/mealplan"
scheme="${MENSARO_SCHEME:-light}"
for tool in "$host" "$mealplan"; do
  if [ ! -x "$tool" ]; then
    echo "show-widgets: $tool is missing; run scripts/setup.sh first" >&2
    exit 1
  fi
done

mkdir -p "$out"
show() {  # widget family file title
  echo "== $4, $2 =="
  "$host" timeline "$1" --family "$2" --scheme "$scheme" --text --png "$out/$3"
  echo
}
show day medium day-medium.png "Day widget"
show day large day-large.png "Day widget"
show cart large shopping-large.png "Shopping list widget"
echo "PNG files in $out:"
for f in day-medium.png day-large.png shopping-large.png; do echo "  $out/$f"; done
echo "A live page with working arrows: $host serve"

# The companion's view of the plan (its files, else the shared backups the
# widgets fall back to as well): with nothing in it, say how to add some.
store="$("$mealplan" dump)"
if grep -q '"mealPlan": {}' <<<"$store" && grep -q '"snackPlan": {}' <<<"$store" &&
   grep -q '"shoppingList": \[\]' <<<"$store"; then
  cat <<MSG

No plan yet, so the widgets are empty: run \`$mealplan demo\` for an example
household, or add your own, e.g.
  $mealplan plan set $(date +%F) dinner "Spaghetti bolognese"
  $mealplan snack add $(date +%F) 1 "Apple"
  $mealplan shop add Milk --section dairy --quantity "1 l"
then run this again.
MSG
fi
