#!/bin/sh
# Checks the DLL's export table (only the undecorated names of the .def file) and its import
# table (only Windows system DLLs). Usage: check_dll_tables.sh OBJDUMP DLL DEF-FILE
set -eu
objdump=$1 dll=$2 def=$3
dump=$("$objdump" -p "$dll")
exports=$(printf '%s\n' "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^\t\[/{print $NF} t&&/^$/{t=0}' | sort)
expected=$(awk '/^EXPORTS/{t=1;next} t&&NF{print $1}' "$def" | sort)
status=0
if [ "$exports" != "$expected" ]; then
    echo "export table differs from the .def file:"
    printf '%s\n' "$exports" > /tmp/xamo_exports.$$
    printf '%s\n' "$expected" | diff - /tmp/xamo_exports.$$ || true
    rm -f /tmp/xamo_exports.$$
    status=1
fi
imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/{print tolower($3)}' | sort -u)
for dll_name in $imports; do
    case "$dll_name" in
    kernel32.dll | user32.dll | gdi32.dll | ws2_32.dll | wsock32.dll | comctl32.dll | comdlg32.dll | \
        shell32.dll | ole32.dll | oleaut32.dll | advapi32.dll | msvcrt.dll | ntdll.dll | secur32.dll | \
        crypt32.dll | bcrypt.dll | winhttp.dll) ;;
    *)
        echo "unexpected import: $dll_name"
        status=1
        ;;
    esac
done
count=$(printf '%s\n' "$expected" | grep -c . || true)
echo "exports: $count undecorated names; imports: $(echo $imports)"
exit $status
