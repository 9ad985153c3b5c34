/*
 * Derives the names and paths of a run's output files from the path of its show, and refuses
 * outputs that would replace an input. The show's path is split once into base name and folder,
 * and both the single path and the full list are built from that split by the same naming rule.
 * The check compares the finished lists and reports by throwing, so it has to run before the first
 * write.
 */
#include <fmt/format.h>

#include <filesystem>

#include "fseq2ws2/base/atomic_file.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/system.h"
#include "fseq2ws2/conversion/output_naming.h"

namespace fseq2ws2 {

namespace {
// The layout reader looks for the networks file by this name in the layout's folder.
constexpr const char* networks_file_name = "xlights_networks.xml";
}  // namespace

OutputNaming output_naming(const std::string& fseq_path) {
  // Normalised before it is split: on Windows the stem of "show.fseq." would otherwise keep the
  // extension.
  const std::filesystem::path p = sys::to_path(sys::as_system_reads(fseq_path));
  return {sys::path_string(p.stem()), sys::path_string(p.parent_path())};
}

std::string output_file_name(const OutputNaming& naming, int n, bool several) {
  return several ? fmt::format("{}_c{}.bin", naming.base_name, n)
                 : fmt::format("{}_ws2.bin", naming.base_name);
}

std::string output_path(const OutputNaming& naming, int n, bool several) {
  const std::string name = output_file_name(naming, n, several);
  return naming.output_dir.empty()
             ? name
             : sys::path_string(sys::to_path(naming.output_dir) / sys::to_path(name));
}

std::vector<std::string> output_paths(const OutputNaming& naming, std::size_t segments) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < segments; ++i) {
    // The total decides the form of every name: 1 segment gives show_ws2.bin, 3 give show_c1.bin
    // to show_c3.bin, and 0 an empty list.
    paths.push_back(output_path(naming, static_cast<int>(i + 1), segments > 1));
  }
  return paths;
}

std::vector<std::string> run_inputs(const std::string& fseq, const std::string& layout) {
  std::vector<std::string> inputs{fseq};
  if (!layout.empty()) {
    inputs.push_back(layout);
    // Listed without looking whether it exists; check_outputs drops inputs that are not there.
    inputs.push_back(
        sys::path_string(sys::to_path(layout).parent_path() / sys::to_path(networks_file_name)));
  }
  return inputs;
}

std::string output_over_input_text(const std::string& output, const std::string& input) {
  return fmt::format(
      "Файл «{}» не записан: это тот же файл, что и входной файл «{}», и запись заменила бы его. "
      "Переименуйте или переместите один из них",
      output, input);
}

void check_outputs(const std::vector<std::string>& outputs,
                   const std::vector<std::string>& inputs) {
  std::vector<std::pair<sys::FileIdentity, const std::string*>> read;
  for (const std::string& input : inputs) {
    // An input that is not there cannot be lost.
    if (sys::FileIdentity id = sys::identify(input); id.exists) read.emplace_back(id, &input);
  }
  for (const std::string& output : outputs) {
    const sys::FileIdentity written = sys::identify(output);
    for (const auto& [id, input] : read) {
      if (sys::same_file(written, id)) throw Error(output_over_input_text(output, *input));
    }
  }
  // Runs after all comparisons, so an output that is also an input is reported as such first.
  for (const std::string& output : outputs) AtomicFile::check_target(output);
}

}  // namespace fseq2ws2
