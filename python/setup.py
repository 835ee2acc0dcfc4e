"""Builds the package with the project's CMake: the extension module and both
plug-ins land in the assembled package folder of a build tree, which is
copied into the wheel as it is.

Only what the package ships is built (the module, the host library under
it, the plug-ins), on every core the build may run on. ZUBCAL_BUILD_DIR
names a build folder to use; one that is already configured keeps its own
choices (build type, tests), so that the package can be made from a build
that serves other things too."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def project_version():
    text = open(os.path.join(SOURCE, "CMakeLists.txt")).read()
    return re.search(r"project\(zub_cal VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


def cores():
    """The cores this process may run on (taskset, a container's share)."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.environ.get("ZUBCAL_BUILD_DIR") or os.path.abspath(
            os.path.join(self.build_temp, "cmake"))
        configure = [
            "cmake", "-S", SOURCE, "-B", build, "-DZUB_CAL_PYTHON=ON",
            "-DPython3_EXECUTABLE=" + sys.executable,
        ]
        if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            # A folder of the package's own: no tests (nor their packages).
            configure += ["-DCMAKE_BUILD_TYPE=Release", "-DZUB_CAL_BUILD_TESTS=OFF",
                          "-DZUB_CAL_CCACHE=ON"]
            if shutil.which("ninja"):
                configure += ["-G", "Ninja"]
        try:
            import pybind11
            configure.append("-Dpybind11_DIR=" + pybind11.get_cmake_dir())
        except ImportError:
            pass  # the system's (pybind11-dev)
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build, "--target", "zubcal_python", "--parallel",
                        str(cores())], check=True)
        # The assembled package: module, plug-ins, stubs.
        package = os.path.join(build, "python", "zubcal")
        target = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        shutil.copytree(package, target, dirs_exist_ok=True)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("zubcal._zubcal")],
    cmdclass={"build_ext": CMakeBuild},
    package_data={"zubcal": ["py.typed", "*.pyi", "plugins/*.so"]},
    zip_safe=False,
)
