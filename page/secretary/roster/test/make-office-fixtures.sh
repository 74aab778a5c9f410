#!/usr/bin/env bash
# Converts the hand-written sheet office/zayavka.fods with a real office suite
# (headless soffice, from Debian's libreoffice-calc-nogui) into the files a
# secretary's suite writes: zayavka.ods, zayavka.xlsx and the CSV export in
# windows-1251 with dates as the Russian locale shows them (DD.MM.YY). The
# outputs are kept in the repository; the browser test imports them. Run it
# (make office-fixtures) after changing the source sheet.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/office"
src="$out/zayavka.fods"
soffice=${SOFFICE:-soffice}
if ! command -v "$soffice" >/dev/null; then
  # Only this script needs the suite: the tests read the files it made.
  echo "make-office-fixtures.sh: installing libreoffice-calc-nogui"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq libreoffice-calc-nogui >/dev/null
fi

# A profile of its own, set to Russian: the date and number formats follow the
# suite's locale setting, not the machine's, and no user profile is touched.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/profile/user"
cat > "$work/profile/user/registrymodifications.xcu" <<'XCU'
<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooSetupSystemLocale" oor:op="fuse"><value>ru-RU</value></prop></item>
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooLocale" oor:op="fuse"><value>ru-RU</value></prop></item>
<item oor:path="/org.openoffice.Office.Linguistic/General"><prop oor:name="DefaultLocale" oor:op="fuse"><value>ru-RU</value></prop></item>
</oor:items>
XCU

convert() {  # $1 = filter, $2 = output file name
  rm -rf "$work/out" && mkdir -p "$work/out"
  "$soffice" -env:UserInstallation="file://$work/profile" --headless --norestore --nolockcheck \
    --convert-to "$1" --outdir "$work/out" "$src" >/dev/null 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
  local made
  made=$(ls "$work/out")
  mv "$work/out/$made" "$out/$2"
  echo "  $2 ($(wc -c < "$out/$2") bytes)"
}

echo "make-office-fixtures.sh: $("$soffice" --version | head -1)"
convert ods zayavka.ods
convert 'xlsx:Calc MS Excel 2007 XML' zayavka.xlsx
# CSV options: field separator ";" (59), text quote '"' (34), character set 34
# (windows-1251), from line 1, default cell formats, language ru-RU (1049),
# quoted text off, special numbers off, cell contents saved as shown.
convert 'csv:Text - txt - csv (StarCalc):59,34,34,1,,1049,false,false,true' zayavka-1251.csv
