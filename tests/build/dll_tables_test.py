"""quillpost.dll exports exactly quillpost_sendmail and __GetXpVersion by name,
imports the six Open Data Services operations of a call from opends60.dll by
ordinal only and the four of a result set by name, and needs no DLL of the
MinGW runtime."""
import re
import subprocess
import sys
import unittest

DLL = sys.argv.pop(1)
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "secur32.dll", "crypt32.dll", "ole32.dll", "oleaut32.dll", "advapi32.dll",
               "user32.dll", "opends60.dll", "mlang.dll", "shell32.dll",
               "bcrypt.dll", "winhttp.dll"}  # CNG for the token request's signatures, WinHTTP for the machine's proxy setting


def private_headers():
    return subprocess.run(["x86_64-w64-mingw32-objdump", "-p", DLL], check=True, capture_output=True,
                          text=True).stdout


def import_blocks(text):
    """{dll name (lower case): [lines of its import list]}"""
    blocks = {}
    current = None
    for line in text.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            current = m.group(1).lower()
            blocks[current] = []
        elif current and line.strip() == "":
            if blocks[current]:
                current = None
        elif current and not line.strip().startswith("vma:"):
            blocks[current].append(line.strip())
    return blocks


class DllTables(unittest.TestCase):
    def setUp(self):
        self.text = private_headers()

    def test_exports_exactly_the_two_functions_by_name(self):
        names = re.search(r"\[Ordinal/Name Pointer\] Table\n((?:[ \t]+\[.*\n)*)", self.text).group(1)
        self.assertEqual(sorted(re.findall(r"\]\s+(\S+)", names)), ["__GetXpVersion", "quillpost_sendmail"])
        addresses = re.search(r"Export Address Table -- Ordinal Base \d+\n((?:[ \t]+\[.*\n)*)", self.text).group(1)
        self.assertEqual(len(addresses.strip().splitlines()), 2, "no export by ordinal alone")

    def test_imports_six_operations_by_ordinal_and_four_by_name(self):
        blocks = import_blocks(self.text)
        self.assertIn("opends60.dll", blocks)
        ordinals = []
        names = []
        for line in blocks["opends60.dll"]:
            fields = line.split()
            if fields[0].startswith("8000000000000"):
                # An import by ordinal has the high bit set in its thunk and no name.
                self.assertEqual(fields[-1], "<none>", line)
                ordinals.append(int(fields[1], 16))
            else:
                # An import by name: the thunk points at a hint and the name.
                self.assertEqual(len(fields), 3, line)
                names.append(fields[-1])
        self.assertEqual(sorted(ordinals), [28, 33, 40, 41, 42, 98])
        self.assertEqual(sorted(names), ["srv_describe", "srv_sendrow", "srv_setcoldata", "srv_setcollen"])

    def test_needs_no_runtime_dll(self):
        for dll in import_blocks(self.text):
            self.assertIn(dll, SYSTEM_DLLS, "unexpected import of " + dll)


class Resources(unittest.TestCase):
    def test_version_block_and_catalogue(self):
        with open(DLL, "rb") as f:
            data = f.read()
        wide = lambda text: text.encode("utf-16-le")
        for text in ("ProductName", "quillpost", "040904B0", "FileVersion"):
            self.assertIn(wide(text), data, text)
        # The catalogue's string table is in the library itself.
        self.assertIn(wide("Error: unknown "), data)
        self.assertIn(wide("larger then allowed max size of"), data)


if __name__ == "__main__":
    unittest.main(verbosity=2)
