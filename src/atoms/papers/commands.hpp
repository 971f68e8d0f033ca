/*
 * Declares the paper commands; they take their arguments by value and reach the database through
 * the AppHandle.
 */
#pragma once

#include <string>
#include <vector>

#include "atoms/papers/models.hpp"

namespace quillon {

class AppHandle;

std::vector<Paper<>> papers_list(AppHandle& app, std::string patient_id);
void papers_create(AppHandle& app, PaperCreateOrUpdate data);
void papers_delete(AppHandle& app, std::string id);
void papers_upload(AppHandle& app, PaperCreateOrUpdate data);

}  // namespace quillon
