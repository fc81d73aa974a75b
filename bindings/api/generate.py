#!/usr/bin/env python3
"""Writes the machine-readable description of the library's interface and the
bindings' declarations made from it.

    generate.py            writes them
    generate.py --check    writes nothing; exits 1 and names every file that
                           differs from what the sources give now

Sources: include/orvocomm.h (the declarations and the enumerations),
src/core/export_list.inc (the exports, their trace lines and gates) and
values.json beside this file (what neither says in a readable form: families,
buffer sizes, device states, speaker modes, control types). A name in one that
the others lack is an error, so the description cannot drift from the library.

Outputs:
    bindings/api/orvocomm-api.json          the description
    bindings/python/orvocomm/_api.py        the Python binding's tables
    bindings/dotnet/src/NativeMethods.g.cs  the .NET P/Invoke declarations
    bindings/dotnet/src/Settings.g.cs       the .NET effect settings as properties
"""
import json
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HEADER = ROOT / "include" / "orvocomm.h"
EXPORT_LIST = ROOT / "src" / "core" / "export_list.inc"
VALUES = Path(__file__).resolve().parent / "values.json"
OUT_JSON = ROOT / "bindings" / "api" / "orvocomm-api.json"
OUT_PY = ROOT / "bindings" / "python" / "orvocomm" / "_api.py"
OUT_CS = ROOT / "bindings" / "dotnet" / "src" / "NativeMethods.g.cs"
OUT_CS_SETTINGS = ROOT / "bindings" / "dotnet" / "src" / "Settings.g.cs"

ORVO_ERROR = 0x80000001


class SourceError(Exception):
    pass


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


# C type as written in the header -> the description's type name.
C_TYPES = {
    "void": "void",
    "int32_t": "int32",
    "uint32_t": "uint32",
    "int32_t*": "int32*",
    "uint32_t*": "uint32*",
    "char*": "char*",
    "unsignedchar*": "uint8*",
    "constorvo_wchar*": "utf16*",
    "void*": "pointer",
    "orvo_window": "window",
    "orvo_notify_callback": "callback",
}


def parse_type(text):
    key = re.sub(r"\s+", "", text)
    if key not in C_TYPES:
        raise SourceError(f"orvocomm.h: a type the description does not know: {text!r}")
    return C_TYPES[key], re.sub(r"\s*\*", "*", " ".join(text.split()))


def parse_header(text):
    code = strip_comments(text)
    functions = []
    for m in re.finditer(r"ORVO_API\s+([\w\s\*]+?)\s*ORVO_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", code):
        result, name, params = m.group(1), m.group(2), m.group(3).strip()
        args = []
        if params and params != "void":
            for p in params.split(","):
                pm = re.match(r"^(.*?)(\w+)\s*$", p.strip(), flags=re.S)
                if not pm:
                    raise SourceError(f"orvocomm.h: cannot read the argument {p.strip()!r} of {name}")
                kind, ctype = parse_type(pm.group(1))
                args.append({"name": pm.group(2), "type": kind, "c": ctype})
        kind, ctype = parse_type(result)
        functions.append({"name": name, "result": kind, "c": ctype, "args": args})
    enums = {}
    for body in re.findall(r"enum\s*\{(.*?)\}\s*;", code, flags=re.S):
        for item in body.split(","):
            item = item.strip()
            if not item:
                continue
            em = re.match(r"^(ORVO_\w+)\s*=\s*(\d+)$", item)
            if not em:
                raise SourceError(f"orvocomm.h: cannot read the enumerator {item!r}")
            enums[em.group(1)] = int(em.group(2))
    cb = re.search(r"typedef\s+void\s*\(\s*ORVO_CALL\s*\*\s*orvo_notify_callback\s*\)\s*\(([^)]*)\)", code)
    if not cb:
        raise SourceError("orvocomm.h: no orvo_notify_callback typedef")
    callback = []
    for p in cb.group(1).split(","):
        pm = re.match(r"^(.*?)(\w+)\s*$", p.strip())
        kind, ctype = parse_type(pm.group(1))
        callback.append({"name": pm.group(2), "type": kind, "c": ctype})
    err = re.search(r"#define\s+ORVO_ERROR\s+(0x[0-9A-Fa-f]+)u?", code)
    if not err or int(err.group(1), 16) != ORVO_ERROR:
        raise SourceError("orvocomm.h: ORVO_ERROR is not 0x80000001")
    version = [int(re.search(rf"#define\s+ORVOCOMM_VERSION_{p}\s+(\d+)", code).group(1)) for p in ("MAJOR", "MINOR", "PATCH")]
    return functions, enums, callback, ".".join(map(str, version))


TRACE = {"kArgs": "name-and-arguments", "kName": "name", "kNone": "none", "kNameNoBreakAfterGate": "name-no-break-after-gate"}
GATE = {"kNoGate": "none", "kAvailable": "available", "kAvailableAndEffect": "available-and-effect"}


def parse_export_list(text):
    rows = []
    for m in re.finditer(r"^ORVO_EXPORT\((\w+),\s*(\w+),\s*(\w+)\)", text, flags=re.M):
        name, trace, gate = m.groups()
        if trace not in TRACE or gate not in GATE:
            raise SourceError(f"export_list.inc: unknown trace or gate for {name}")
        rows.append((name, TRACE[trace], GATE[gate]))
    return rows


def result_value(fn, by_name, fixed):
    """What the 32-bit result carries besides ORVO_ERROR."""
    name = fn["name"]
    if fn["result"] == "void":
        return "none"
    if name in fixed:
        return "fixed"
    has_outputs = any(a["type"].endswith("*") and a["type"] != "utf16*" for a in fn["args"])
    if not name.startswith("orvoGet") or has_outputs:
        return "status"
    # A getter returns the word its setter stores: signed when the setter's
    # value argument is signed.
    setter = by_name.get("orvoSet" + name[len("orvoGet"):])
    if setter and setter["args"] and setter["args"][-1]["type"] == "int32":
        return "int32"
    return "uint32"


def effect_settings(exports):
    """The effect settings with a getter and a setter of one signed word."""
    by_name = {e["name"]: e for e in exports}
    names = []
    for e in exports:
        if e["family"] != "effect settings" or not e["name"].startswith("orvoSet") or "fixed" in e["result"]:
            continue
        suffix = e["name"][len("orvoSet"):]
        getter = by_name.get("orvoGet" + suffix)
        if getter and getter["result"]["value"] == "int32" and [a["type"] for a in e["args"]] == ["int32"]:
            names.append(suffix)
    return names


def build(header_text, export_text, values):
    functions, enums, callback, version = parse_header(header_text)
    rows = parse_export_list(export_text)
    by_name = {f["name"]: f for f in functions}
    listed = [r[0] for r in rows]
    problems = []
    if len(set(listed)) != len(listed):
        problems.append("export_list.inc names an export twice")
    for n in listed:
        if n not in by_name:
            problems.append(f"{n} is in export_list.inc but not declared in orvocomm.h")
    for n in by_name:
        if n not in listed:
            problems.append(f"{n} is declared in orvocomm.h but not in export_list.inc")
    family_of = {}
    for family, names in values["families"].items():
        for n in names:
            if n in family_of:
                problems.append(f"values.json: {n} is in two families")
            family_of[n] = family
    for n in listed:
        if n not in family_of:
            problems.append(f"values.json: {n} has no family")
    for n in family_of:
        if n not in by_name:
            problems.append(f"values.json: family member {n} is not an export")
    for section in ("fixedResults", "textEncodings", "requiredPointers"):
        for n in values[section]:
            if n not in by_name:
                problems.append(f"values.json: {section} names {n}, which is not an export")
    for n, ptrs in values["requiredPointers"].items():
        for p in ptrs:
            if n in by_name and p not in [a["name"] for a in by_name[n]["args"]]:
                problems.append(f"values.json: {n} has no argument {p}")
    notify = {k: v for k, v in enums.items() if k.startswith("ORVO_NOTIFY_")}
    effects = {k: v for k, v in enums.items() if k.startswith("ORVO_EFFECT_")}
    for k in enums:
        if k not in notify and k not in effects:
            problems.append(f"orvocomm.h: enumerator {k} belongs to no known group")
    for k in values["notificationIndex"]:
        if k != "default" and k not in notify:
            problems.append(f"values.json: notificationIndex names {k}, which orvocomm.h does not have")
    for k in values["meterNotifications"]:
        if k not in notify:
            problems.append(f"values.json: meterNotifications names {k}, which orvocomm.h does not have")
    for k in effects:
        if k not in values["effectKindDirections"]:
            problems.append(f"values.json: effect kind {k} has no direction")
    for k in values["effectKindDirections"]:
        if k not in effects:
            problems.append(f"values.json: effectKindDirections names {k}, which orvocomm.h does not have")
    if problems:
        raise SourceError("\n".join(problems))

    exports = []
    for name, trace, gate in rows:
        fn = by_name[name]
        args = []
        arg_names = [a["name"] for a in fn["args"]]
        required = values["requiredPointers"].get(name, {})
        for a in fn["args"]:
            arg = dict(a)
            t = a["type"]
            if t in ("int32*", "uint32*", "char*", "uint8*"):
                arg["direction"] = "out"
                arg["optional"] = a["name"] not in required
                if a["name"] + "Size" in arg_names:
                    arg["text"] = values["textEncodings"][name]
                    arg["sizeIn"] = a["name"] + "Size"
                if a["name"].endswith("Size") and a["name"][: -len("Size")] in arg_names:
                    arg["direction"] = "inout"
                    arg["bytesOf"] = a["name"][: -len("Size")]
                if a["name"] in required and t == "uint8*":
                    arg["bytes"] = required[a["name"]]
            elif t == "utf16*":
                arg["direction"] = "in"
                arg["maxUnits"] = values["constants"]["endpointIdUnits"]
            else:
                arg["direction"] = "in"
            args.append(arg)
        entry = {
            "name": name,
            "family": family_of[name],
            "result": {"type": fn["result"], "c": fn["c"], "value": result_value(fn, by_name, values["fixedResults"])},
            "args": args,
            "trace": trace,
            "gate": gate,
        }
        if name in values["fixedResults"]:
            fixed = values["fixedResults"][name]
            entry["result"]["fixed"] = ORVO_ERROR if fixed == "error" else fixed
        exports.append(entry)

    def index_of(k):
        return values["notificationIndex"].get(k, values["notificationIndex"]["default"])

    jack = by_name["orvoGetPlaybackJackInfo"]["args"][2:]
    return {
        "orvoApi": 1,
        "comment": "Generated by bindings/api/generate.py from include/orvocomm.h, src/core/export_list.inc and "
        "bindings/api/values.json; do not edit.",
        "library": {
            "version": version,
            "files": {"windows": "OrvoComm64.dll", "linux": "libOrvoComm64.so.1"},
            "callingConvention": "cdecl",
            "error": ORVO_ERROR,
        },
        "callback": {"result": "void", "args": callback},
        "exports": exports,
        "notifications": [
            {"name": k[len("ORVO_NOTIFY_"):], "c": k, "code": v, "index": index_of(k), "meters": k in values["meterNotifications"]}
            for k, v in sorted(notify.items(), key=lambda kv: kv[1])
        ],
        "effectKinds": [
            {"name": k[len("ORVO_EFFECT_"):], "c": k, "value": v, "direction": values["effectKindDirections"][k]}
            for k, v in sorted(effects.items(), key=lambda kv: kv[1])
        ],
        "deviceStates": values["deviceStates"],
        "speakerModes": values["speakerModes"],
        "controlTypes": values["controlTypes"],
        "jackFields": [a["name"] for a in jack],
        "settings": effect_settings(exports),
        "constants": values["constants"],
    }


# ---- the Python binding's tables ----

def python_module(api):
    lines = [
        '"""The interface of the native library as tables: generated by bindings/api/generate.py',
        'from the library\'s header and export list (bindings/api/orvocomm-api.json); do not edit."""',
        "",
        f"VERSION = {api['library']['version']!r}",
        f"ORVO_ERROR = 0x{ORVO_ERROR:08X}",
        "",
        "# name: (result type, ((argument name, type), ...), what the result carries)",
        "EXPORTS = {",
    ]
    for e in api["exports"]:
        args = ", ".join(f"({a['name']!r}, {a['type']!r})" for a in e["args"])
        if len(e["args"]) == 1:
            args += ","
        lines.append(f"    {e['name']!r}: ({e['result']['type']!r}, ({args}), {e['result']['value']!r}),")
    lines.append("}")
    lines.append("")
    lines.append("CALLBACK_ARGS = (" + ", ".join(f"({a['name']!r}, {a['type']!r})" for a in api["callback"]["args"]) + ")")
    for title, key, field in (
        ("NOTIFY_CODES", "notifications", "code"),
        ("EFFECT_KINDS", "effectKinds", "value"),
        ("DEVICE_STATES", "deviceStates", "value"),
        ("SPEAKER_MODES", "speakerModes", "value"),
        ("CONTROL_TYPES", "controlTypes", "value"),
    ):
        lines.append("")
        lines.append(f"{title} = (")
        for item in api[key]:
            lines.append(f"    ({item['name']!r}, {item[field]}),")
        lines.append(")")
    lines.append("")
    lines.append("SPEAKER_CHANNEL_MASKS = {" + ", ".join(f"{m['value']}: {m['channelMask']}" for m in api["speakerModes"]) + "}")
    lines.append("NOTIFY_INDEX = {" + ", ".join(f"{n['code']}: {n['index']!r}" for n in api["notifications"]) + "}")
    lines.append("JACK_FIELDS = (" + ", ".join(repr(f) for f in api["jackFields"]) + ",)")
    lines.append("METER_BYTES = (%d, %d)" % (
        next(a["bytes"] for e in api["exports"] if e["name"] == "orvoGetMeterData" for a in e["args"] if a["name"] == "meterA"),
        next(a["bytes"] for e in api["exports"] if e["name"] == "orvoGetMeterData" for a in e["args"] if a["name"] == "meterB")))
    lines.append("SETTINGS = (" + ", ".join(repr(n) for n in api["settings"]) + ",)")
    lines.append("CONSTANTS = {" + ", ".join(f"{k!r}: {v}" for k, v in api["constants"].items()) + "}")
    return "\n".join(lines) + "\n"


# ---- the .NET declarations ----

CS_TYPES = {
    "int32": "int",
    "uint32": "uint",
    "pointer": "IntPtr",
    "window": "IntPtr",
    "callback": "NotifyCallback",
    "utf16*": "[MarshalAs(UnmanagedType.LPWStr)] string",
    "char*": "byte[]",
    "uint8*": "byte[]",
}


def cs_arg(a):
    t = a["type"]
    if t in ("int32*", "uint32*"):
        base = "int" if t == "int32*" else "uint"
        return ("ref " if a["direction"] == "inout" else "out ") + base + " " + a["name"]
    if t in ("char*", "uint8*"):
        return "[Out] byte[] " + a["name"]
    return CS_TYPES[t] + " " + a["name"]


def pascal(name):
    return "".join(p.capitalize() for p in name.lower().split("_"))


def cs_enum(lines, name, summary, items, field, underlying="uint"):
    lines.append(f"    /// <summary>{summary}</summary>")
    lines.append(f"    public enum {name} : {underlying}")
    lines.append("    {")
    for item in items:
        lines.append(f"        {pascal(item['name'])} = {item[field]},")
    lines.append("    }")
    lines.append("")


def csharp_source(api):
    lines = [
        "// Generated by bindings/api/generate.py from the library's header and export list",
        "// (bindings/api/orvocomm-api.json); do not edit.",
        "using System;",
        "using System.Reflection;",
        "using System.Runtime.InteropServices;",
        "",
        f"[assembly: AssemblyVersion(\"{api['library']['version']}.0\")]",
        f"[assembly: AssemblyFileVersion(\"{api['library']['version']}.0\")]",
        "[assembly: AssemblyTitle(\"OrvoComm64 for .NET\")]",
        "[assembly: AssemblyProduct(\"OrvoComm64\")]",
        "",
        "namespace OrvoComm64",
        "{",
    ]
    cs_enum(lines, "NotifyCode", "The code of a notification; its index is described beside each code in orvocomm.h.",
            api["notifications"], "code")
    cs_enum(lines, "EffectKind", "Which of the effect processor's classes is registered on an endpoint.", api["effectKinds"], "value")
    cs_enum(lines, "DeviceState", "The state of an endpoint.", api["deviceStates"], "value")
    cs_enum(lines, "SpeakerMode", "A speaker mode of the selected playback endpoint.", api["speakerModes"], "value", "int")
    cs_enum(lines, "ControlType", "The kind of a topology control.", api["controlTypes"], "value")
    cb = ", ".join(CS_TYPES[a["type"]] + " " + a["name"] for a in api["callback"]["args"])
    lines += [
        "    /// <summary>The notification callback: the context given at registration, the code, the index.</summary>",
        "    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]",
        f"    public delegate void NotifyCallback({cb});",
        "",
        "    /// <summary>Every export of the native library with its exact signature: 32-bit results",
        "    /// (ORVO_ERROR on failure), names in the system's ANSI code page as bytes, endpoint ids as",
        "    /// UTF-16 on every platform.</summary>",
        "    public static class NativeMethods",
        "    {",
        "        /// <summary>The file name without extension; Windows adds .dll, Mono and .NET on Linux",
        "        /// find libOrvoComm64.so (or, through the assembly's .config, libOrvoComm64.so.1).</summary>",
        '        public const string LibraryName = "OrvoComm64";',
        "",
        "        /// <summary>The one failure result of every export.</summary>",
        f"        public const uint OrvoError = 0x{ORVO_ERROR:08X};",
        "",
        f"        /// <summary>The interface version the declarations were made from.</summary>",
        f"        public const string InterfaceVersion = \"{api['library']['version']}\";",
    ]
    family = None
    for e in api["exports"]:
        if e["family"] != family:
            family = e["family"]
            lines.append("")
            lines.append(f"        // ---- {family} ----")
        result = "void" if e["result"]["type"] == "void" else CS_TYPES[e["result"]["type"]]
        args = ", ".join(cs_arg(a) for a in e["args"])
        lines.append(f"        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]")
        lines.append(f"        public static extern {result} {e['name']}({args});")
    lines += ["    }", "}", ""]
    return "\n".join(lines)


def csharp_settings(api):
    lines = [
        "// Generated by bindings/api/generate.py from the library's header and export list",
        "// (bindings/api/orvocomm-api.json); do not edit.",
        "namespace OrvoComm64",
        "{",
        "    public sealed partial class Settings",
        "    {",
    ]
    for n in api["settings"]:
        lines += [
            f"        /// <summary>{n} of the selected playback endpoint (signed; the effect processor's own units).</summary>",
            f"        public int {n}",
            "        {",
            f"            get {{ return Checked.Signed(NativeMethods.orvoGet{n}(), \"orvoGet{n}\"); }}",
            f"            set {{ Checked.Status(NativeMethods.orvoSet{n}(value), \"orvoSet{n}\", value); }}",
            "        }",
            "",
        ]
    lines.append("        /// <summary>The names of the settings, as the properties are named.</summary>")
    lines.append("        public static readonly string[] Names = { " + ", ".join(f'"{n}"' for n in api["settings"]) + " };")
    lines += ["    }", "}", ""]
    return "\n".join(lines)


def outputs():
    values = json.loads(VALUES.read_text(encoding="utf-8"))
    api = build(HEADER.read_text(encoding="utf-8"), EXPORT_LIST.read_text(encoding="utf-8"), values)
    return {
        OUT_JSON: json.dumps(api, indent=1, ensure_ascii=False) + "\n",
        OUT_PY: python_module(api),
        OUT_CS: csharp_source(api),
        OUT_CS_SETTINGS: csharp_settings(api),
    }


def main(argv):
    check = "--check" in argv[1:]
    try:
        files = outputs()
    except SourceError as e:
        print(f"generate.py: {e}", file=sys.stderr)
        return 2
    stale = []
    for path, text in files.items():
        old = path.read_text(encoding="utf-8") if path.exists() else None
        if old == text:
            continue
        if check:
            stale.append(path)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
            print(f"wrote {path.relative_to(ROOT)}")
    for path in stale:
        print(f"generate.py: {path.relative_to(ROOT)} differs from what the sources give; run bindings/api/generate.py",
              file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
