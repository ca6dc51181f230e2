// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DirModel.h"

#include "desktop/RowOrder.h"
#include "objects/Object.h"
#include "objects/Shown.h"

#include <algorithm>
#include <numeric>

std::string DirModel::KindText(const DirEntry& item)
{
	objects::Kind kind = ExactKind(item);
	// A prolog the objects do not know keeps the listing's own word.
	if (kind == objects::Kind::Unknown)
		return KindWord(item.kind);
	return std::string(objects::KindName(kind));
}

std::string DirModel::SizeText(const DirEntry& item)
{
	// As Look and the calculator's BYTES say it: half a byte for an odd
	// count of nibbles.
	size_t nibbles = item.nibbles > 0 ? size_t(item.nibbles) : size_t(std::max<int32_t>(0, item.size)) * 2;
	return objects::FormatBytes(nibbles) + " bytes";
}

DirModel::DirModel(QObject* parent) : QAbstractTableModel(parent) {}

int DirModel::rowCount(const QModelIndex& parent) const
{
	return parent.isValid() ? 0 : int(fItems.size());
}

int DirModel::columnCount(const QModelIndex& parent) const
{
	return parent.isValid() ? 0 : kColumns;
}

QVariant DirModel::data(const QModelIndex& index, int role) const
{
	if (!index.isValid() || index.row() >= int(fItems.size()))
		return {};
	const DirEntry& item = fItems[size_t(index.row())];
	switch (role) {
		case Qt::DisplayRole:
			switch (index.column()) {
				case kName:
					// As quillon-cli ls shows it: a control character in a
					// name escaped, so no row looks like another.
					return QString::fromStdString(Shown::Name(item.name));
				case kSize:
					return QString::fromStdString(SizeText(item));
				case kKind:
					return QString::fromStdString(KindText(item));
			}
			return {};
		case Qt::ToolTipRole:
			// The listing's short word, as the terminal program prints it.
			if (index.column() == kKind)
				return QString::fromStdString(KindWord(item.kind));
			return {};
		case Qt::TextAlignmentRole:
			if (index.column() == kSize)
				return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
			return {};
		case Qt::FontRole:
			return fRowFont;
		default:
			return {};
	}
}

QVariant DirModel::headerData(int section, Qt::Orientation orientation, int role) const
{
	if (orientation != Qt::Horizontal)
		return {};
	// A number's header stands over its numbers.
	if (role == Qt::TextAlignmentRole)
		return QVariant::fromValue(Qt::Alignment((section == kSize ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
	// Which figure the column holds: a Kermit listing's own counts the
	// name too.
	if (role == Qt::ToolTipRole && section == kSize)
		return QStringLiteral("The object's own size, as BYTES gives it for the object. "
							  "Over Kermit the calculator lists the object with its name; "
							  "the name's share is taken off here.");
	if (role != Qt::DisplayRole)
		return {};
	switch (section) {
		case kName:
			return QStringLiteral("Name");
		case kSize:
			return QStringLiteral("Size");
		case kKind:
			return QStringLiteral("Kind");
	}
	return {};
}

Qt::ItemFlags DirModel::flags(const QModelIndex& index) const
{
	if (!index.isValid())
		return Qt::NoItemFlags;
	return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

void DirModel::Clear()
{
	if (fItems.empty())
		return;
	beginResetModel();
	fItems.clear();
	endResetModel();
}

void DirModel::Add(const DirEntry& item)
{
	int row = int(fItems.size());
	beginInsertRows({}, row, row);
	fItems.push_back(item);
	endInsertRows();
}

void DirModel::Sort()
{
	std::vector<size_t> order(fItems.size());
	std::iota(order.begin(), order.end(), size_t(0));
	std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
		for (const SortKey& key : fKeys) {
			// By the kind's name as shown, so rows of one kind stand together.
			int result = key.column == kKind
				? QString::compare(QString::fromStdString(KindText(fItems[a])), QString::fromStdString(KindText(fItems[b])),
					Qt::CaseInsensitive)
				: CompareRows(fItems[a], fItems[b], key.column);
			if (result != 0)
				return key.reversed ? result > 0 : result < 0;
		}
		return false;
	});

	emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
	// The selection follows its rows through persistent indexes.
	std::vector<int> newRow(fItems.size());
	for (size_t i = 0; i < order.size(); i++)
		newRow[order[i]] = int(i);
	QModelIndexList from = persistentIndexList();
	QModelIndexList to;
	to.reserve(from.size());
	for (const QModelIndex& index : from)
		to.append(index.row() < int(newRow.size()) ? createIndex(newRow[size_t(index.row())], index.column()) : QModelIndex());
	std::vector<DirEntry> sorted;
	sorted.reserve(fItems.size());
	for (size_t i : order)
		sorted.push_back(std::move(fItems[i]));
	fItems = std::move(sorted);
	changePersistentIndexList(from, to);
	emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void DirModel::HeaderClicked(int column, bool shift)
{
	if (column < 0 || column >= kColumns)
		return;
	auto found = std::find_if(fKeys.begin(), fKeys.end(), [column](const SortKey& k) { return k.column == column; });
	if (shift) {
		if (found != fKeys.end())
			found->reversed = !found->reversed;
		else
			fKeys.push_back({column, false});
	} else if (found == fKeys.begin() && found != fKeys.end()) {
		found->reversed = !found->reversed;
	} else {
		fKeys = {{column, false}};
	}
	Sort();
}
