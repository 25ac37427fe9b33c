#!/usr/bin/env bash
# Fails when a source file under src/ includes a header of a layer above its own. The layers,
# from the bottom up: platform, core, codec, parse, compose, net, ui, api. A layer may include
# its own headers, those of any layer below it and the C++ library's headers. The public header is
# for src/api; below it only src/core/c_interface.h includes it, for the C types handed through,
# and no file there names one of its values (XAMO_...): those are the library's own constants,
# tied to the header's in src/api. Operating-system and TLS headers belong to src/platform (and
# the Win32 dialogs in src/ui) only.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(platform core codec parse compose net ui api)
rank() {
    local i
    for i in "${!layers[@]}"; do
        if [ "${layers[$i]}" = "$1" ]; then
            echo "$i"
            return
        fi
    done
    echo -1
}

failures=0
while IFS= read -r file; do
    own=${file#src/}
    own=${own%%/*}
    own_rank=$(rank "$own")
    while IFS= read -r line; do
        target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
        case "$target" in
        xamoemail.h)
            case "$file" in
            src/api/* | src/core/c_interface.h) ;;
            *)
                echo "$file: includes the public header below src/api (use core/c_interface.h)"
                failures=$((failures + 1))
                ;;
            esac
            continue
            ;;
        */*) ;;
        *) continue ;; # a header beside the file itself
        esac
        target_layer=${target%%/*}
        target_rank=$(rank "$target_layer")
        if [ "$target_rank" -lt 0 ] || [ "$target_rank" -gt "$own_rank" ]; then
            echo "$file: includes \"$target\" from above (or outside) the $own layer"
            failures=$((failures + 1))
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find src -name '*.h' -o -name '*.cpp' | sort)

# Everything that is not the C or C++ standard library (or the header-only JSON library, which
# is plain C++ on every platform, or zlib, the same portable C on every platform) counts as a
# system header.
standard='^(nlohmann/json.hpp|zlib.h|algorithm|array|atomic|cassert|cctype|cerrno|cinttypes|climits|cmath|cstdarg|cstddef|cstdint|cstdio|cstdlib|cstring|ctime|deque|exception|functional|initializer_list|iterator|limits|map|memory|mutex|new|optional|set|sstream|stdexcept|string|string_view|system_error|thread|tuple|type_traits|typeinfo|unordered_map|unordered_set|utility|vector|chrono|condition_variable|numeric|fstream|iosfwd|ios|ostream|istream|iostream|bitset|list|queue|stack|variant|random|regex|future|charconv|cwchar|cwctype|locale|codecvt|filesystem|stdint.h|stddef.h)$'
while IFS= read -r hit; do
    file=${hit%%:*}
    header=$(sed -E 's/^[^:]*:[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>.*/\1/' <<<"$hit")
    case "$file" in
    src/platform/* | src/ui/*) continue ;;
    esac
    if ! grep -Eq "$standard" <<<"$header"; then
        echo "$file: includes the system header <$header> outside src/platform"
        failures=$((failures + 1))
    fi
done < <(grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' $(find src -name '*.h' -o -name '*.cpp' | sort) || true)

# The public header's values, named below src/api outside comments.
public_values=$(grep -oE '\bXAMO_[A-Z0-9_]+\b' include/xamoemail.h | sort -u |
    grep -vxE 'XAMO_(CALL|API|BUILDING_LIBRARY)' | paste -sd'|' -)
while IFS= read -r hit; do
    echo "$hit: names a value of the public header below src/api"
    failures=$((failures + 1))
done < <(find src -name '*.h' -o -name '*.cpp' | grep -v '^src/api/' | sort |
    xargs grep -HnE "\\b($public_values)\\b" | grep -vE '^[^:]*:[0-9]+:[[:space:]]*//' || true)

if [ "$failures" -ne 0 ]; then
    echo "check-layers: $failures upward include(s) or public values below src/api"
    exit 1
fi
echo "check-layers: every include points down or sideways within its layer"
