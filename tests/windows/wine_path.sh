# WINEPATH from KV_WINE_PATH (folders of this machine, colon-separated): the
# Qt and mingw DLLs that the cross-built test programs load.
WINEPATH=""
IFS=: read -r -a kv_dirs <<<"${KV_WINE_PATH:-}"
for d in "${kv_dirs[@]}"; do WINEPATH+="Z:${d//\//\\};"; done
export WINEPATH
