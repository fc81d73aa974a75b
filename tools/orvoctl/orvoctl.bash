# bash completion for orvoctl (installed as share/bash-completion/completions/orvoctl).
#
# Completes the commands, their actions, options and values, the effect
# settings, and after --endpoint the endpoints' names, which it asks the tool
# itself for ("orvoctl devices --json"), so that they are this machine's.

_orvoctl_endpoints() {
    "${COMP_WORDS[0]}" devices --json 2>/dev/null |
        grep -o '"description":"[^"]*"' | sed -e 's/^"description":"//' -e 's/"$//'
}

_orvoctl() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="devices volume mute get set eq preset speakers bass controls jacks watch dump-machine sim trace panel help"
    local settings="power dynamics brilliance solo deep-bass deep-bass-freq deep-bass-q audio-contrast width ambience
        reflections low-cut-power low-cut-freq user-eq-power sub-xover-freq room-depth surround-fader-x
        surround-fader-y center-level center-sub-swap speaker-test bass-mgmt-mode preset"
    local valued="--endpoint --channel --count --timeout --output --freq --q --gain --adapter --id --channels --effect
        --levels --state --value --port --listen"

    # The command, and the arguments after it that are not options or their values.
    local i word cmd= args=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case " $valued " in
        *" $word "*) ((i++)); continue ;;
        esac
        case $word in
        -*) ;;
        *) if [ -z "$cmd" ]; then cmd=$word; else args+=("$word"); fi ;;
        esac
    done

    local words=
    case $prev in
    --endpoint)
        local IFS=$'\n' name
        COMPREPLY=()
        for name in $(_orvoctl_endpoints); do
            [[ ${name,,} == "${cur,,}"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
        done
        return 0
        ;;
    --output)
        COMPREPLY=($(compgen -f -- "$cur"))
        return 0
        ;;
    --effect)
        COMPREPLY=($(compgen -W "playback-1 playback-2 playback-3 record-1 record-2 none" -- "$cur"))
        return 0
        ;;
    --channel | --count | --timeout | --freq | --q | --gain | --adapter | --id | --channels | --levels | --state | --value | \
        --port | --listen)
        COMPREPLY=()
        return 0
        ;;
    esac

    if [ -z "$cmd" ]; then
        words="$commands --json --version --help"
    else
        local n=${#args[@]}
        case $cmd in
        devices) words="--json" ;;
        volume) words="--endpoint --record --playback --channel --units --json" ;;
        mute)
            words="--endpoint --record --playback --json"
            ((n <= 1)) && words+=" on off toggle"
            ;;
        get) ((n == 0)) && words="$settings"; words+=" --endpoint --json" ;;
        set)
            ((n == 0)) && words="$settings"
            ((n == 1)) && case ${args[0]} in *power | *Power) words="on off toggle" ;; esac
            words+=" --endpoint --json"
            ;;
        eq)
            ((n == 0)) && words="on off toggle 0 1 2 3 4 5 6"
            words+=" --freq --q --gain --endpoint --json"
            ;;
        preset) ((n == 0)) && words="list apply save reset"; words+=" --endpoint --json" ;;
        speakers)
            ((n == 0)) && words="set"
            ((n == 1)) && words="stereo quad 5.1 7.1 0 1 2 3 4"
            words+=" --endpoint --json"
            ;;
        bass) ((n == 0)) && words="set"; words+=" --endpoint --json" ;;
        controls)
            ((n == 0)) && words="list get set"
            ((n == 3)) && [ "${args[0]}" = set ] && words="on off toggle"
            words+=" --endpoint --record --playback --json"
            ;;
        jacks) words="--endpoint --record --playback --json" ;;
        watch) words="--endpoint --follow-default --meters --count --timeout --json" ;;
        dump-machine) words="--output --json" ;;
        sim)
            if ((n == 0)); then
                words="list plug unplug disable remove add default volume mute control status reset file"
            else
                case ${args[0]} in
                add) ((n == 1)) && words="playback record"; words+=" --adapter --id --channels --effect --default" ;;
                mute) ((n == 2)) && words="on off toggle" ;;
                control) ((n == 3)) && words="on off toggle" ;;
                volume) words="--channel" ;;
                status) words="--levels --state --value" ;;
                esac
                words+=" --record --playback --json"
            fi
            ;;
        trace) ((n == 0)) && words="on off status"; words+=" --json" ;;
        panel) words="--port --listen --no-browser --meters --json" ;;
        help) ((n == 0)) && words="$commands" ;;
        esac
    fi
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
    return 0
}

complete -F _orvoctl orvoctl orvoctl.exe
