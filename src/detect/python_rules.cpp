/*
 * Tests marker files in a fixed order and lets the first match win, so a directory with manage.py
 * is Django even when its requirements mention flask. The outcomes share one base image and differ
 * only in name and port.
 */
#include "detect/python_rules.h"

namespace kest {
namespace {

Project pythonProject(std::string type, int port) {
  return Project{std::move(type), "python", "3.12-slim", port, {}};
}

}  // namespace

Project detectPythonProject(const std::string& dir) {
  MarkerFiles files(dir);
  return detectPythonProject(files);
}

Project detectPythonProject(MarkerFiles& files) {
  if (files.exists("manage.py")) return pythonProject("Django", 8000);
  if (files.mentions("requirements.txt", "fastapi") || files.mentions("pyproject.toml", "fastapi"))
    return pythonProject("FastAPI", 8000);
  // FastAPI has to be tested before this rule, because app.py alone is enough for Flask.
  if (files.mentions("requirements.txt", "flask") || files.mentions("pyproject.toml", "flask") ||
      files.exists("app.py"))
    return pythonProject("Flask", 5000);
  // Streamlit and Gradio are recognised from requirements.txt alone.
  if (files.mentions("requirements.txt", "streamlit")) return pythonProject("Streamlit", 8501);
  if (files.mentions("requirements.txt", "gradio")) return pythonProject("Gradio", 7860);
  return pythonProject("Python", 8000);
}

}  // namespace kest
