"""Builds the Python package tivra with the repository's CMake build (option TIVRA_PYTHON) and
installs it: `python3 -m pip install --no-build-isolation ./python` from the repository's top.
Nothing is downloaded: CMake, a C++ compiler, pybind11-dev, python3-dev and the libraries of
the program (scripts/install-deps.sh) must be there."""
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(HERE)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Configures and builds the module target with CMake, for the interpreter running pip, and
    copies the module into the package."""

    def build_extension(self, ext):
        build_dir = os.environ.get("TIVRA_CMAKE_BUILD_DIR",
                                   os.path.join(REPOSITORY, "build", "python-package"))
        configure = ["cmake", "-S", REPOSITORY, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                     "-DTIVRA_PYTHON=ON", "-DTIVRA_TESTS=OFF",
                     "-DPython3_EXECUTABLE=" + sys.executable]
        if shutil.which("ccache"):
            configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        subprocess.run(configure, check=True)
        jobs = os.environ.get("TIVRA_BUILD_JOBS", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", build_dir, "--target", "_tivra", "-j", jobs], check=True)
        built = os.path.join(build_dir, "python", "tivra")
        module = next(f for f in os.listdir(built) if f.startswith("_tivra") and f.endswith(".so"))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(built, module), target)


setup(
    name="tivra",
    version="1.1",
    description="Markov-chain models of DNA motifs: training from aligned sites and scanning",
    packages=["tivra"],
    ext_modules=[CMakeExtension("tivra._tivra")],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)
