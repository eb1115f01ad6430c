#!/usr/bin/env bash
# Makes the pictures of the user guide (src/help/pictures/*.png) from the program itself: starts it
# on a demonstration database under a virtual display (Xvfb), drives it from outside with xdotool
# to each screen the guide shows, and saves small cropped PNGs. Rerun it after a window changes.
#
#   scripts/guide-pictures.sh [BUILD_DIR]      (default build/; needs xvfb, openbox, xdotool, imagemagick)
#
# The clicks below are places on a 1024x720 screen with the main window maximised; a window whose
# layout moves needs its numbers here moved with it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out="$root/src/help/pictures"
for tool in Xvfb openbox xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "guide-pictures: $tool is missing (apt-get install xvfb openbox xdotool imagemagick)" >&2; exit 1; }
done
[ -x "$build/bin/agency" ] && [ -x "$build/bin/agencydb" ] || { echo "guide-pictures: build the program first ($build/bin)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
# When a step fails, the screen as it was then, to see what moved.
trap 'import -window root /tmp/guide-pictures-failed.png 2>/dev/null && echo "guide-pictures: failed at line $LINENO; the screen is in /tmp/guide-pictures-failed.png" >&2' ERR

# A demonstration office of its own.
export AGENCYDB="sqlite:$work/agencydb.sqlite3"
# Nothing remembered of an earlier layout: every window as at the first start.
export XDG_CONFIG_HOME="$work/config"
export AGENCYDB_ADMIN_PASSWORD=guide-admin AGENCYDB_USER_PASSWORD=guide-user
"$build/bin/agencydb" init >/dev/null
"$build/bin/agencydb" demo 300 >/dev/null
# Two waiting customers for the customer chapter.
sqlite3 "$work/agencydb.sqlite3" "insert into customer (登记日期, 姓名, 电话, 交易类型, 房屋用途, 地区, 地点, 房型室,
    面积下限, 面积上限, 价格下限, 价格上限, 层次下限, 层次上限, 备注, 状态) values
    (date('now'), '张建国', '0571-86001234', '买卖', '居住用房', '', '', 2, 70, 130, 50, 110, 2, null, '孩子上学，想要南向', '有效'),
    (date('now'), '李晓梅', '13805710000', '租赁', '居住用房', '城南区', '', 1, null, null, 1000, 2500, null, null, '', '有效')"

# A free display, with a window manager for focus, frames and closing windows.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xvfb "$DISPLAY" -screen 0 1024x720x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
export QT_QPA_PLATFORM=xcb LANG=C.UTF-8

# The window of that title, waited for.
window() {
    local id
    id=$(timeout 20 xdotool search --sync --onlyvisible --name "$1" | tail -1) || true
    if [ -z "$id" ]; then
        import -window root /tmp/guide-pictures-failed.png 2>/dev/null || true
        echo "guide-pictures: no window \"$1\" came up; the screen is in /tmp/guide-pictures-failed.png" >&2
        kill -TERM $$
    fi
    echo "$id"
}
pause() { sleep "${1:-1}"; }
# NAME WINDOW [CROP [SCALE]]: the window's picture, cropped (WxH+X+Y) and scaled (per cent), in few
# colours.
shot() {
    local name=$1 win=$2 crop=${3:-} scale=${4:-}
    [ -n "$win" ] || exit 1
    import -window "$win" "$work/raw.png"
    if [ -n "$crop" ]; then convert "$work/raw.png" -crop "$crop" +repage "$work/raw.png"; fi
    if [ -n "$scale" ]; then convert "$work/raw.png" -resize "$scale%" "$work/raw.png"; fi
    convert "$work/raw.png" -strip -colors 64 "PNG8:$out/$name.png"
    printf '%-16s %6d bytes\n' "$name.png" "$(stat -c %s "$out/$name.png")"
}
# RIGHTS DOWNS: the item DOWNS (from 0) of the menu that F10 and RIGHTS presses of Right open.
menu() {
    local rights=$1 downs=$2
    xdotool key F10; pause 0.3
    for _ in $(seq "$rights"); do xdotool key Right; pause 0.2; done
    # F10 alone marks no item yet; a menu reached by Right starts on its first.
    [ "$rights" -gt 0 ] || xdotool key Down
    for _ in $(seq "$downs"); do xdotool key Down; done
    xdotool key Return; pause 1.5
}
click() { xdotool mousemove "$1" "$2" click 1; pause "${3:-1}"; }
mkdir -p "$out"

# Login.
"$build/bin/agency" >"$work/agency.log" 2>&1 &
pids+=($!)
login=$(window '授权检查')
xdotool windowactivate --sync "$login"
xdotool key Down Tab
xdotool type --delay 30 "$AGENCYDB_ADMIN_PASSWORD"
pause 0.5
shot login "$login"
xdotool key Return
main=$(window '中介管理系统')
pause 1.5

# The main window with the 房源管理 menu open.
xdotool key F10; pause 0.3; xdotool key Right; pause 0.5
shot mainwindow root 480x280+0+0
xdotool key Escape Escape; pause 0.5

# The 系统管理 menu with 数据备份...
xdotool key F10; pause 0.5
shot backup root 300x250+0+0
xdotool key Escape; pause 0.5

# 修改密码...
menu 0 1
shot changepassword "$(window '更改密码')"
xdotool key Escape; pause 0.5

# The panels, each through its menu item.
menu 1 1                                        # 数据录入
shot entry "$main" 1024x480+0+100
xdotool key F1; pause 1.5                       # the guide at the entry chapter
shot guide "$(window '用户指南')"
xdotool key alt+F4; pause 0.5                   # the window manager closes it
xdotool windowactivate --sync "$main"; pause 0.5
xdotool key alt+e; pause 1                      # 导  出(E)
shot export "$(window '文件导出')"
xdotool key Escape; pause 0.5
xdotool key alt+i; pause 1                      # 导  入(I)
shot import "$(window '文件导入')"
xdotool key Escape; pause 0.5

menu 1 0                                        # 数据查询
xdotool key alt+m; pause 1.5                    # 买房 快速查询(M)
shot search "$main" 1024x510+0+100

menu 1 2                                        # 数据打印
shot print "$main" 1024x580+0+100
click 405 164 2.5                               # 详细记录打印：览
preview=$(window '打印预览')
xdotool windowactivate --sync "$preview"; pause 1.5
shot preview "$preview" "" 70
xdotool key Escape; pause 1

menu 1 3                                        # 信息统计
shot statistics "$main" 1024x600+0+100 75
menu 1 4                                        # 成交管理
shot deals "$main" 1024x600+0+100
xdotool mousemove 50 258 click --repeat 2 --delay 80 1; pause 2   # a sale listing: its contract
shot contract "$(window '成交信息录入')" 760x520+0+0
xdotool key Escape; pause 1
menu 1 5                                        # 购房常识
shot articles "$main" 1024x620+0+100
menu 1 7                                        # 客户需求
shot customers "$main" 1024x620+0+100

# 关于...: F10, then Left round to 帮助
xdotool key F10; pause 0.3; xdotool key Left; pause 0.3; xdotool key Down Return; pause 1
shot about "$(window '关于中介管理系统')"
xdotool key Return; pause 0.5

for f in "$out"/*.png; do
    size=$(stat -c %s "$f")
    [ "$size" -le 81920 ] || echo "guide-pictures: $(basename "$f") has $size bytes, more than 80 KB" >&2
done
echo "guide-pictures: pictures written to $out"
