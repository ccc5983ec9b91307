"""The Python module as a package pip can install: the compiled core is built
by CMake (target hyperfit_python) in build-pip/ and copied into the wheel
beside python/hyperfit/__init__.py.

    python3 -m venv --system-site-packages ~/hf-env
    ~/hf-env/bin/pip install --no-build-isolation .

Needs the Debian packages the program needs to build (BUILD_PACKAGES of the
Makefile: cmake, g++, make, pkg-config, libcairo2-dev, nlohmann-json3-dev,
python3-dev, pybind11-dev, python3-numpy) and setuptools, wheel and venv; no
package index. Missing packages are named in one line before anything is built.
"""

import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TOP = Path(__file__).resolve().parent


def version():
    """The version of the CMake project."""
    text = (TOP / "CMakeLists.txt").read_text()
    return re.search(r"project\(hyperfit VERSION ([0-9.]+)", text).group(1)


def build_packages():
    """The Debian packages of the build: BUILD_PACKAGES of the Makefile (none
    when the sources came without it)."""
    makefile = TOP / "Makefile"
    if not makefile.is_file():
        return []
    text = makefile.read_text().replace("\\\n", " ")
    found = re.search(r"^BUILD_PACKAGES\s*:=(.*)$", text, re.M)
    return found.group(1).split() if found else []


def missing_packages():
    """The build packages not installed, as `make deps` finds them; none when
    the system has no Debian package manager to ask."""
    missing = []
    for p in build_packages():
        try:
            status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", p],
                                    capture_output=True, text=True).stdout
        except FileNotFoundError:
            return []
        if "ok installed" not in status:
            missing.append(p)
    return missing


class CMakeBuild(build_ext):
    """Builds the compiled core with CMake, for the interpreter that runs pip."""

    def build_extension(self, ext):
        missing = missing_packages()
        if missing:
            sys.exit(f"missing Debian packages: {' '.join(missing)} (install them with apt-get)")
        build = TOP / "build-pip" / "cmake"
        subprocess.run(["cmake", "-S", str(TOP), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DHYPERFIT_PYTHON=ON", "-DHYPERFIT_TESTS=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "hyperfit_python",
                        "-j", os.environ.get("JOBS", str(os.cpu_count() or 1))], check=True)
        built = sorted((build / "python" / "hyperfit").glob("_core*.so"))
        if not built:
            raise RuntimeError(f"the build left no compiled core in {build}/python/hyperfit")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built[0]), str(target))


setup(
    name="hyperfit",
    version=version(),
    description="Fits of Mossbauer absorption spectra",
    packages=["hyperfit"],
    package_dir={"": "python"},
    ext_modules=[Extension("hyperfit._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
    python_requires=">=3.9",
    install_requires=["numpy"],
    zip_safe=False,
)
